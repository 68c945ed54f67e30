// Label and tone tables for pack statuses, progress stages and loaders.

export const STATUS_LABELS = Object.freeze({
  'not-installed': { label: 'Не установлена', tone: 'neutral' },
  checking: { label: 'Проверяется…', tone: 'info' },
  downloading: { label: 'Загружается…', tone: 'info' },
  'update-available': { label: 'Требуется обновление', tone: 'warn' },
  ready: { label: 'Готова', tone: 'ok' },
  conflict: { label: 'Конфликт файлов', tone: 'warn' },
  error: { label: 'Ошибка', tone: 'danger' },
  launching: { label: 'Запускается…', tone: 'info' },
  running: { label: 'В игре', tone: 'ok' },
});

export function statusLabel(status) {
  return STATUS_LABELS[status]?.label ?? String(status ?? '');
}

export function statusTone(status) {
  return STATUS_LABELS[status]?.tone ?? 'neutral';
}

export const STAGE_LABELS = Object.freeze({
  check: 'Проверка через GitHub',
  verify: 'Проверка файлов сборки',
  download: 'Загрузка файлов',
  extract: 'Распаковка архивов',
  apply: 'Применение обновления',
  java: 'Подготовка Java',
  minecraft: 'Установка Minecraft',
  loader: 'Установка загрузчика модов',
  launch: 'Запуск игры',
});

export function stageLabel(stage) {
  return STAGE_LABELS[stage] ?? String(stage ?? '');
}

const LOADER_NAMES = Object.freeze({ fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge' });

export function loaderLabel(loader) {
  if (!loader) return '';
  if (loader.type === 'vanilla') return 'Обычный (Vanilla)';
  const name = LOADER_NAMES[loader.type] ?? String(loader.type ?? '');
  return loader.version ? `${name} ${loader.version}` : name;
}

// Why a pack that is not installed offers no file check (the footer and the files tab).
export const NOTHING_TO_CHECK = 'Сборка ещё не установлена — проверять пока нечего.';

const BUSY_STATUSES = new Set(['checking', 'downloading', 'launching', 'running']);

export function isBusyStatus(status) {
  return BUSY_STATUSES.has(status);
}

// The share of a progress's bytes in whole percent, or null while the total is unknown.
export function progressPercent(progress) {
  if (!progress || !(progress.bytesTotal > 0)) return null;
  return Math.min(100, Math.floor((progress.bytesDone / progress.bytesTotal) * 100));
}
