// The page-wide state: its initial value, the reducers of the six events and the values
// derived from it. Pure functions only; the store and the actions live in actions.js.
import { DEFAULT_AUTH_CONFIG } from './community.js';
import { formatClockTime } from './format.js';
import { isBusyStatus } from './labels.js';

export const MAX_TOASTS = 4;
export const TOAST_LIFETIME_MS = 3400;
export const MAX_LOG_ENTRIES = 1200;
export const MAX_COMPLETED_OPERATIONS = 15;
export const COPIED_MARK_MS = 1600;
export const UNKNOWN_MACHINE_MEMORY_MB = 16384;

// `bootTheme`: the look to start in, known before the first paint (the shell's choice,
// else the browser's colour scheme); it stands until the settings are known.
// `bootThemeChoice`: the stored theme ("dark", "light" or "system") as the shell named it
// before the first paint; the title bar's theme button shows it until the settings come.
// `bootResizable`: the stored `resizableWindow` as the shell named it before the first
// paint; the title bar's maximise button follows it until the settings come.
export function initialState({ bootTheme = null, bootThemeChoice = null, bootResizable = null } = {}) {
  return {
    view: 'pack',
    packTab: 'overview',
    drawerOpen: false,
    consoleOpen: false,
    addRepoOpen: false,
    loginDialog: { open: false, mode: 'login', initialLogin: null },
    authConfig: { ...DEFAULT_AUTH_CONFIG },
    authState: { accounts: [], activeUuid: null, maxAccounts: 3 },
    // Until the start-up session check answers, the account area shows no verdict.
    authAnswered: false,
    endpointStatus: null,
    switchingAccount: null,
    probingEndpoint: false,
    conflictDialog: null,
    appInfo: null,
    settings: null,
    systemTheme: bootTheme ?? 'dark',
    bootTheme,
    bootThemeChoice,
    bootResizable,
    catalog: null,
    catalogLoading: false,
    // Until the first catalog_load has answered the library shows its loading view.
    catalogAnswered: false,
    selectedPackKey: null,
    progressByPack: {},
    completedOperations: [],
    javaList: [],
    // Path to the answer of java_test for a chosen Java the list lacks ({ java } or { error });
    // forgotten whenever the list is looked for anew.
    javaChecks: {},
    serverStatuses: {},
    pinging: {},
    news: null,
    newsLoading: false,
    logs: [],
    updateState: null,
    crashes: {},
    // Pack key to the error of that pack's last check, install or play: an error stays
    // with the pack it happened to, whichever pack is shown.
    operationErrors: {},
    copiedAddress: null,
    packJvmField: '',
    // The refusal of the pack JVM field's last save, while the field holds that edit.
    packJvmRefusal: null,
    toasts: [],
    // The console's filter and search and the copied marks last as long as the page.
    consoleFilter: 'all',
    consoleSearch: '',
    consoleCopied: null,
    serversCopiedAddress: null,
  };
}

// ---- toasts ----

export function toastId(nowMs, random = Math.random) {
  return `${nowMs}-${random().toString(36).slice(2, 7)}`;
}

export function addToast(toasts, toast) {
  return [...toasts.slice(-(MAX_TOASTS - 1)), toast];
}

export function removeToast(toasts, id) {
  return toasts.filter((t) => t.id !== id);
}

// ---- events ----

export function reduceProgress(state, event) {
  return { ...state, progressByPack: { ...state.progressByPack, [event.packKey]: event } };
}

const FINAL_STATUSES = new Set(['ready', 'error', 'conflict', 'not-installed', 'update-available', 'running']);
const RECORDED_STATUSES = new Set(['ready', 'error', 'running']);

function completedAction(event, progress) {
  if (event.status === 'error') return event.lastError?.title || 'Ошибка операции';
  if (progress.operation === 'install') return 'Установка / обновление завершено';
  if (progress.operation === 'check') return 'Проверка файлов завершена';
  return 'Игра запущена';
}

export function reducePackState(state, event, now = new Date()) {
  let next = state;
  const packs = state.catalog?.packs;
  if (packs) {
    const updated = packs.map((pack) =>
      pack.key === event.packKey
        ? {
            ...pack,
            status: event.status,
            installedVersion: event.installedVersion,
            lastError: event.lastError,
            conflicts: event.conflicts,
            warnings: event.warnings,
          }
        : pack,
    );
    next = { ...next, catalog: { ...state.catalog, packs: updated } };
  }
  if (!FINAL_STATUSES.has(event.status)) return next;
  const progress = state.progressByPack[event.packKey];
  if (!progress) return next;
  if (RECORDED_STATUSES.has(event.status)) {
    const pack = packs?.find((p) => p.key === event.packKey);
    const record = {
      id: `${now.getTime()}-${event.packKey}`,
      packName: pack?.name ?? event.packKey,
      action: completedAction(event, progress),
      finishedAt: formatClockTime(now),
      status: event.status === 'error' ? 'error' : 'ok',
    };
    next = {
      ...next,
      completedOperations: [record, ...state.completedOperations].slice(0, MAX_COMPLETED_OPERATIONS),
    };
  }
  const { [event.packKey]: _dropped, ...rest } = state.progressByPack;
  return { ...next, progressByPack: rest };
}

// Returns the new state and whether the latest crash report must be asked for.
function withoutCrash(state, packKey) {
  if (!(packKey in state.crashes)) return { state, askCrashReport: false };
  const { [packKey]: _removed, ...rest } = state.crashes;
  return { state: { ...state, crashes: rest }, askCrashReport: false };
}

export function reduceGameEvent(state, event, now = new Date()) {
  if (event.state === 'started') return withoutCrash(state, event.packKey);
  if (event.state !== 'exited') return { state, askCrashReport: false };
  // Java gave up before the game ran: the pack's own error says why; there is no crash.
  if (event.startError) return withoutCrash(state, event.packKey);
  const hasCode = event.exitCode !== undefined && event.exitCode !== null;
  const failed = (hasCode && event.exitCode !== 0) || Boolean(event.crashReport);
  if (!failed) return { state, askCrashReport: false };
  const record = {
    packKey: event.packKey,
    exitCode: hasCode ? event.exitCode : null,
    crashReport: event.crashReport ?? null,
    crashReportPath: event.crashReportPath ?? null,
    ts: now.toISOString(),
  };
  return {
    state: { ...state, crashes: { ...state.crashes, [event.packKey]: record } },
    askCrashReport: !event.crashReport,
  };
}

// The answer of pack_latest_crash_report for an exit that carried no report.
export function attachCrashReport(state, event, report, now = new Date()) {
  if (!report) return state;
  const existing = state.crashes[event.packKey] ?? {
    packKey: event.packKey,
    exitCode: event.exitCode ?? null,
    crashReport: null,
    crashReportPath: event.crashReportPath ?? null,
    ts: now.toISOString(),
  };
  return {
    ...state,
    crashes: { ...state.crashes, [event.packKey]: { ...existing, crashReport: report.content } },
  };
}

export function reduceLogEntry(state, entry) {
  const logs = [...state.logs, entry];
  return { ...state, logs: logs.length > MAX_LOG_ENTRIES ? logs.slice(-MAX_LOG_ENTRIES) : logs };
}

export function updateInstallingToast(updateState) {
  if (updateState?.phase !== 'installing') return null;
  return `Устанавливается обновление v${updateState.latestVersion ?? ''} — перезапуск…`;
}

// ---- theme ----

export function effectiveTheme(state) {
  if (!state.settings) return state.bootTheme ?? state.systemTheme;
  const stored = state.settings.theme;
  if (!stored || stored === 'system') return state.systemTheme;
  return stored;
}

// Whether the catalogue is still on its way: loading, or not yet asked for at start.
export function catalogPending(state) {
  return state.catalogLoading || !state.catalogAnswered;
}

const THEMES = new Set(['dark', 'light']);

// The shell names the start-up look on the document before the page's script runs;
// elsewhere the browser's colour scheme stands in.
export function bootTheme(win) {
  const named = win?.document?.documentElement?.dataset?.theme;
  if (THEMES.has(named)) return named;
  if (typeof win?.matchMedia !== 'function') return null;
  return win.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

const NEXT_THEME = { dark: 'light', light: 'system', system: 'dark' };

// The stored theme the shell names on the document before the page's script runs.
export function bootThemeChoice(win) {
  const named = win?.document?.documentElement?.dataset?.themeChoice;
  return named in NEXT_THEME ? named : null;
}

// The stored resizable mode the shell names on the document before the page's script runs.
export function bootWindowResizable(win) {
  const named = win?.document?.documentElement?.dataset?.windowResizable;
  return named === 'true' ? true : named === 'false' ? false : null;
}

export function nextTheme(theme) {
  return NEXT_THEME[theme] ?? 'dark';
}

// ---- derived values ----

export function packList(state) {
  return state.catalog?.packs ?? [];
}

export function selectedPack(state) {
  const packs = packList(state);
  return packs.find((p) => p.key === state.selectedPackKey) ?? packs[0] ?? null;
}

export function packOverride(state, packKey) {
  return state.settings?.packOverrides?.[packKey] ?? null;
}

export function activeAccount(state) {
  const accounts = state.authState?.accounts ?? [];
  return accounts.find((a) => a.uuid === state.authState.activeUuid) ?? accounts[0] ?? null;
}

export function launchAccount(state) {
  const account = activeAccount(state);
  return account && !account.expired ? account : null;
}

export function playerProfile(state) {
  const account = launchAccount(state);
  return account ? { id: account.uuid, uuid: account.uuid, name: account.username } : null;
}

export function machineMemoryMb(state) {
  return state.appInfo?.totalMemoryMb || UNKNOWN_MACHINE_MEMORY_MB;
}

export function memorySliderMax(machineMb) {
  const multiple = Math.floor(machineMb / 512) * 512;
  return Math.min(32768, Math.max(4096, multiple));
}

export function isPackBusy(pack) {
  return Boolean(pack) && isBusyStatus(pack.status);
}

export function packMemoryMb(state, pack) {
  const override = packOverride(state, pack.key);
  return override?.memoryMb ?? state.settings?.defaultMemoryMb ?? pack.recommendedMemoryMb ?? 8192;
}

export function hasOverrides(override) {
  if (!override) return false;
  const set = (v) => v !== null && v !== undefined;
  return set(override.memoryMb) || set(override.javaPath) || set(override.extraJvmArgs);
}

// A modal dialog is open: what lies under it (the drawer, the console) cannot open.
export function dialogOpen(state) {
  return Boolean(state.conflictDialog) || Boolean(state.addRepoOpen) || Boolean(state.loginDialog?.open);
}

export function activeOperationCount(state) {
  return Object.keys(state.progressByPack).length;
}

export function packsNeedingAttention(state) {
  return packList(state).filter((p) => p.status === 'update-available' || p.status === 'conflict').length;
}
