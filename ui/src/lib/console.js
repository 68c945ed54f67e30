// The console's filters, search, copied text and crash cards.
import { formatLogTime } from './format.js';

export const CONSOLE_FILTERS = Object.freeze([
  { id: 'all', label: 'Все', keeps: () => true },
  { id: 'minecraft', label: 'Minecraft', keeps: (e) => e.scope === 'minecraft' },
  { id: 'launcher', label: 'Лаунчер', keeps: (e) => e.scope !== 'minecraft' },
  { id: 'error', label: 'Ошибки', keeps: (e) => e.level === 'error' || e.level === 'warn' },
]);

export const CRASH_TEXT_LIMIT = 4000;

export function filterLogs(entries, filter, search) {
  const keeps = (CONSOLE_FILTERS.find((f) => f.id === filter) ?? CONSOLE_FILTERS[0]).keeps;
  const needle = String(search ?? '').trim().toLowerCase();
  return entries.filter((e) => {
    if (!keeps(e)) return false;
    if (!needle) return true;
    return (
      String(e.message ?? '').toLowerCase().includes(needle) || String(e.scope ?? '').toLowerCase().includes(needle)
    );
  });
}

// "[12:00:01] [INFO/minecraft] text", one line per entry, in the shown order.
export function logsAsText(entries) {
  return entries
    .map((e) => `[${formatLogTime(e.ts)}] [${String(e.level ?? '').toUpperCase()}/${e.scope}] ${e.message}`)
    .join('\n');
}

// The colour of a line's scope: by importance first, then the game's own lines.
export function scopeTone(entry) {
  if (entry.level === 'error') return 'danger';
  if (entry.level === 'warn') return 'warn';
  if (entry.scope === 'minecraft') return 'ok';
  return 'info';
}

export function crashCardTitle(record, packs) {
  const name = packs.find((p) => p.key === record.packKey)?.name ?? record.packKey;
  const code = record.exitCode === null || record.exitCode === undefined ? '?' : record.exitCode;
  return `Краш-репорт ${name} (код ${code}) · ${formatLogTime(record.ts)}`;
}

export function crashExcerpt(record) {
  if (!record.crashReport) return null;
  return [...record.crashReport].slice(0, CRASH_TEXT_LIMIT).join('');
}
