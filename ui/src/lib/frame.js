// Texts of the frame (title bar and sidebar) that depend on the state.
import { stageLabel, statusLabel, statusTone, progressPercent } from './labels.js';
import { versionLabel } from './format.js';

/* global __VEXA_VERSION__ */
// The version this page was built with: one build makes the page and the native side,
// so it is the version app_info answers.
export const BUILD_VERSION = typeof __VEXA_VERSION__ === 'string' && __VEXA_VERSION__ ? __VEXA_VERSION__ : null;

// The title bar's version, stored theme and maximise button, there from the first frame
// where the page knows them before any answer (its build, what the shell named), so that
// nothing in the title bar arrives a frame later.
export function titleBarVersion(state, built = BUILD_VERSION) {
  return state.appInfo?.version ?? built;
}

export function titleBarTheme(state) {
  return state.settings?.theme ?? state.bootThemeChoice ?? null;
}

// Whether the title bar shows its maximise button: the stored resizable mode, as the shell
// named it before any answer, then as the settings say.
export function titleBarMaximizable(state) {
  return state.settings?.resizableWindow ?? state.bootResizable ?? false;
}

const UPDATE_NOTICE_PHASES = new Set(['available', 'downloading', 'downloaded', 'installing']);

// The downloaded share of a launcher update in whole percent: at most 100, 0 while the
// total is unknown.
export function updateDownloadPercent(update) {
  const total = update?.progressBytesTotal;
  return total > 0 ? Math.min(100, Math.floor((update.progressBytesDone / total) * 100)) : 0;
}

export function titleBarUpdateBadge(update) {
  if (!update) return null;
  if (update.phase === 'installing') return `Установка v${update.latestVersion ?? ''}…`;
  if (update.phase !== 'downloading') return null;
  return `Обновление v${update.latestVersion ?? ''}: ${updateDownloadPercent(update)}%`;
}

// "v{latestVersion}" beside "Настройки" while an update is on its way.
export function settingsUpdateNote(update) {
  if (!update || !update.latestVersion || !UPDATE_NOTICE_PHASES.has(update.phase)) return null;
  return `v${update.latestVersion}`;
}

export function libraryVersion(pack) {
  return versionLabel(pack.installedVersion || pack.version);
}

// The status line of a library entry: { text, tone, tooltip }.
export function libraryStatusLine(pack, progress) {
  if (progress) {
    const percent = progressPercent(progress);
    const stage = stageLabel(progress.stage);
    return { text: percent === null ? stage : `${stage} ${percent}%`, tone: 'info', tooltip: null };
  }
  if (pack.status === 'conflict') {
    return { text: `Конфликт (${pack.conflicts?.length ?? 0})`, tone: statusTone('conflict'), tooltip: null };
  }
  return {
    text: statusLabel(pack.status),
    tone: statusTone(pack.status),
    tooltip: pack.status === 'update-available' ? `Доступна версия ${versionLabel(pack.version)}` : null,
  };
}

// The letter of a cover tile without a cover image.
export function coverInitial(name) {
  const trimmed = String(name ?? '').trim();
  return trimmed ? [...trimmed][0].toUpperCase() : 'A';
}
