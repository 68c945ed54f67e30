// The store's actions, the start-up sequence and the event handlers. DOM-free: the
// bridge, the clock, the timers and the clipboard are handed in, so node can drive it.
import { addedSourceFailure } from './catalog.js';
import { isCommunityHost, serverKey } from './format.js';
import { computePreflight, preflightFix } from './launch.js';
import { openOutside } from './outside.js';
import { conflictMode } from './pack.js';
import { installPageActions } from './page_actions.js';
import { createPackFilesActions } from './pack_files.js';
import { UnwrappedError, unwrapResult } from './result.js';
import { createSerialQueue } from './serial_queue.js';
import { createSettingsActions } from './settings_screen.js';
import {
  COPIED_MARK_MS,
  MAX_LOG_ENTRIES,
  TOAST_LIFETIME_MS,
  activeAccount,
  addToast,
  attachCrashReport,
  launchAccount,
  machineMemoryMb,
  nextTheme,
  packList,
  reduceGameEvent,
  reduceLogEntry,
  reducePackState,
  reduceProgress,
  removeToast,
  selectedPack,
  toastId,
  updateInstallingToast,
} from './state.js';

export { UnwrappedError, unwrapResult };

export const LOGIN_FIRST_MESSAGE = 'Войдите в аккаунт перед запуском игры';

const WAIT_STATUSES = new Set(['checking', 'downloading', 'launching']);

export function createActions({
  vexa,
  store,
  now = () => new Date(),
  random = Math.random,
  timers = { setTimeout: (fn, ms) => setTimeout(fn, ms) },
  clipboard = null,
  opener = null,
  openWindow = () => null,
}) {
  const get = store.get;
  const set = store.set;
  let copyGeneration = 0;
  let started = false;

  const actions = {};

  actions.showToast = (message, tone = 'info') => {
    const id = toastId(now().getTime(), random);
    set((s) => ({ ...s, toasts: addToast(s.toasts, { id, message, tone }) }));
    timers.setTimeout(() => set((s) => ({ ...s, toasts: removeToast(s.toasts, id) })), TOAST_LIFETIME_MS);
    return id;
  };

  actions.reloadNews = async () => {
    set({ newsLoading: true });
    try {
      const news = unwrapResult(await vexa.loadNews());
      set({ news });
    } catch {
      // The previous news stay.
    } finally {
      set({ newsLoading: false });
    }
  };

  actions.refreshServerStatus = async (host, port) => {
    const key = serverKey(host, port);
    set((s) => ({ ...s, pinging: { ...s.pinging, [key]: true } }));
    try {
      const status = unwrapResult(await vexa.pingServer(host, port));
      set((s) => ({ ...s, serverStatuses: { ...s.serverStatuses, [key]: status } }));
    } catch {
      // Status pings fail silently.
    } finally {
      set((s) => {
        const { [key]: _done, ...rest } = s.pinging;
        return { ...s, pinging: rest };
      });
    }
  };

  actions.reloadCatalog = async () => {
    set({ catalogLoading: true });
    try {
      const catalog = unwrapResult(await vexa.loadCatalog());
      const packs = catalog?.packs ?? [];
      set((s) => {
        let selected = s.selectedPackKey;
        if (packs.length && !packs.some((p) => p.key === selected)) selected = packs[0].key;
        return { ...s, catalog, selectedPackKey: selected };
      });
      if (packs.length) {
        for (const pack of packs) {
          if (pack.server && isCommunityHost(pack.server.host)) {
            actions.refreshServerStatus(pack.server.host, pack.server.port ?? null);
          }
        }
        actions.reloadNews();
      }
    } catch (err) {
      actions.showToast(err.message, 'warn');
    } finally {
      set({ catalogLoading: false, catalogAnswered: true });
    }
  };

  // Looking again (the user's "Найти Java") checks a chosen Java again too.
  actions.refreshJavaList = async () => {
    const javaList = unwrapResult(await vexa.listJava());
    set({ javaList, javaChecks: {} });
  };

  // Looking for Java runs every Java the machine has, so it waits for the first screen
  // that shows the list or judges a chosen Java; after that only the user looks again.
  // The first answer keeps the checks already made.
  let javaListLoad = null;
  actions.ensureJavaList = () => {
    javaListLoad ??= vexa
      .listJava()
      .then((result) => set({ javaList: unwrapResult(result) }))
      .catch(() => {
        javaListLoad = null;
      });
    return javaListLoad;
  };

  // A chosen Java the list lacks (the search does not look everywhere) is checked on its
  // own, once for each path until the list is looked for anew. The search may take long
  // or fail, so the check does not wait for it.
  const javaChecking = new Set();
  actions.checkChosenJava = async (path) => {
    actions.ensureJavaList();
    const { javaList, javaChecks } = get();
    if (javaList.some((j) => j.path === path) || javaChecks[path] || javaChecking.has(path)) return;
    javaChecking.add(path);
    try {
      const result = await vexa.testJava(path);
      const answer = result.ok ? { java: result.value } : { error: result.error };
      set((s) => ({ ...s, javaChecks: { ...s.javaChecks, [path]: answer } }));
    } finally {
      javaChecking.delete(path);
    }
  };

  // Every change of the settings waits for the one before it. `patch` is an object, or a
  // function that builds it from the stored settings when the change's turn comes (and
  // answers null to change nothing).
  const settingsLine = createSerialQueue();

  actions.saveSettings = (patch) =>
    settingsLine(async () => {
      const body = typeof patch === 'function' ? patch(get().settings) : patch;
      if (!body) return get().settings;
      const settings = unwrapResult(await vexa.updateSettings(body));
      set({ settings });
      if ('catalogUrl' in body || 'installDir' in body) actions.reloadCatalog();
      return settings;
    });

  const withOverrides = (change) => (settings) => {
    // Without loaded settings the rest of the map is unknown: saving a map would erase
    // every other pack's overrides.
    if (!settings) return null;
    return { packOverrides: change(settings.packOverrides ?? {}) };
  };

  actions.savePackOverride = async (packKey, fields) => {
    if (!get().settings) return;
    await actions.saveSettings(
      withOverrides((overrides) => ({ ...overrides, [packKey]: { ...(overrides[packKey] ?? {}), ...fields } })),
    );
  };

  actions.resetPackOverride = async (packKey) => {
    if (!get().settings) return;
    await actions.saveSettings(
      withOverrides((overrides) => {
        const { [packKey]: _reset, ...rest } = overrides;
        return rest;
      }),
    );
    actions.showToast('Параметры сборки сброшены к общим', 'info');
  };

  actions.cycleTheme = async () => {
    if (!get().settings && !get().bootThemeChoice) return;
    try {
      // From the theme stored when the change's turn comes: two quick clicks step twice.
      // Before the settings are known, from the one the shell named at start.
      await actions.saveSettings((settings) => {
        const stored = settings?.theme ?? get().bootThemeChoice;
        return stored && { theme: nextTheme(stored) };
      });
    } catch (err) {
      actions.showToast(err.message, 'warn');
    }
  };

  actions.openLoginDialog = () => {
    const account = activeAccount(get());
    const loginDialog = account?.expired
      ? { open: true, mode: 'relogin', initialLogin: account.username }
      : { open: true, mode: 'login', initialLogin: null };
    set({ loginDialog });
  };

  actions.refreshEndpointStatus = async () => {
    const result = await vexa.getAuthEndpointStatus();
    if (result.ok) set({ endpointStatus: result.value });
  };

  const setOperationError = (packKey, error) =>
    set((s) => {
      const { [packKey]: _old, ...rest } = s.operationErrors;
      return { ...s, operationErrors: error ? { ...rest, [packKey]: error } : rest };
    });

  actions.runCheck = async (packKey) => {
    setOperationError(packKey, null);
    const result = await vexa.checkPack(packKey);
    if (result.ok) actions.showToast('Проверка файлов завершена', 'ok');
    else setOperationError(packKey, result.error);
  };

  actions.runInstall = async (packKey, resolutions) => {
    setOperationError(packKey, null);
    const result = await vexa.installPack(packKey, resolutions);
    if (result.ok) return true;
    if (result.error?.code === 'conflict') set({ conflictDialog: { packKey, mode: 'install' } });
    else setOperationError(packKey, result.error);
    return false;
  };

  actions.runPlay = async (packKey, options) => {
    setOperationError(packKey, null);
    const result = await vexa.playPack(packKey, options);
    // Play resolves the route itself: what it met there is what the launch check shows.
    actions.refreshEndpointStatus();
    if (result.ok) return true;
    const code = result.error?.code;
    if (code === 'conflict') {
      set({ conflictDialog: { packKey, mode: 'play' } });
    } else if (code === 'no-profile') {
      actions.openLoginDialog();
      actions.showToast(LOGIN_FIRST_MESSAGE, 'warn');
    } else {
      setOperationError(packKey, result.error);
    }
    return false;
  };

  actions.runPackAction = async (pack, joinServer = false) => {
    setOperationError(pack.key, null);
    if (WAIT_STATUSES.has(pack.status)) return;
    if (pack.status === 'running') {
      set({ consoleOpen: true });
      return;
    }
    if (pack.status === 'conflict') {
      set({ conflictDialog: { packKey: pack.key, mode: conflictMode(pack) } });
      return;
    }
    if (pack.installedVersion) {
      if (launchAccount(get())) {
        await actions.runPlay(pack.key, joinServer ? { joinServer: true } : undefined);
      } else {
        actions.openLoginDialog();
        actions.showToast(LOGIN_FIRST_MESSAGE, 'warn');
      }
      return;
    }
    await actions.runInstall(pack.key);
  };

  actions.openPackFolder = async (packKey, subfolder) => {
    const result = await vexa.openInstanceFolder(packKey, subfolder);
    if (!result.ok) actions.showToast(result.error?.message ?? '', 'warn');
  };

  actions.copyServerAddress = async (address) => {
    try {
      await clipboard?.writeText(address);
    } catch {
      // The address is still shown; copying is a convenience.
    }
    const generation = ++copyGeneration;
    set({ copiedAddress: address });
    actions.showToast(`IP ${address} скопирован в буфер`, 'info');
    timers.setTimeout(() => {
      if (generation === copyGeneration) set({ copiedAddress: null });
    }, COPIED_MARK_MS);
  };

  // The repository commands change the settings too, so they wait in the same line.
  const changeRepositories = (command) =>
    settingsLine(async () => {
      unwrapResult(await command());
      set({ settings: unwrapResult(await vexa.getSettings()) });
    });

  // A repository that is saved but gave no packs is not confirmed: its failure goes back
  // to the dialog, and the settings list it with its state and a remove button.
  actions.addRepository = async (input, branch) => {
    await changeRepositories(() => vexa.addCustomRepo(input, branch));
    await actions.reloadCatalog();
    const failure = addedSourceFailure(get().settings, get().catalog);
    if (failure) throw new Error(failure);
    actions.showToast(`Репозиторий ${input} добавлен`, 'ok');
  };

  actions.removeRepository = async (repo) => {
    await changeRepositories(() => vexa.removeCustomRepo(repo));
    await actions.reloadCatalog();
  };

  actions.preflight = () => {
    const state = get();
    return computePreflight({
      pack: selectedPack(state),
      settings: state.settings,
      javaList: state.javaList,
      javaChecks: state.javaChecks,
      launchAccount: launchAccount(state),
      machineMb: machineMemoryMb(state),
      endpointStatus: state.endpointStatus,
    });
  };

  actions.applyPreflightFix = async (packKey, what) => {
    if (what !== 'memory') await actions.ensureJavaList();
    const pack = selectedPack(get());
    const preflight = actions.preflight();
    if (!pack || pack.key !== packKey || !preflight) return;
    const { fields, message } = preflightFix(preflight, pack.name, what);
    await actions.savePackOverride(packKey, fields);
    actions.showToast(message, 'ok');
  };

  actions.openOutside = (url) => openOutside(url, { opener, openWindow });

  // ---- navigation and overlays ----

  // Each pack keeps its own operation error, so choosing another pack clears none.
  actions.selectPack = (packKey) => set({ selectedPackKey: packKey, view: 'pack' });
  actions.showView = (view) => set({ view });
  actions.setPackTab = (packTab) => set({ packTab });
  actions.toggleDrawer = () => set((s) => ({ ...s, drawerOpen: !s.drawerOpen }));
  actions.toggleConsole = () => set((s) => ({ ...s, consoleOpen: !s.consoleOpen }));
  actions.openAddRepository = () => set({ addRepoOpen: true });
  actions.closeAddRepository = () => set({ addRepoOpen: false });

  // The window buttons' answers are not looked at.
  actions.windowMinimize = () => void vexa.windowMinimize();
  actions.windowToggleMaximize = () => void vexa.windowToggleMaximize();
  actions.windowClose = () => void vexa.windowClose();

  // ---- events ----

  const handlers = {
    theme(theme) {
      if (theme === 'dark' || theme === 'light') set({ systemTheme: theme });
    },
    updateState(updateState) {
      set({ updateState });
      const message = updateInstallingToast(updateState);
      if (message) actions.showToast(message, 'ok');
    },
    progress(event) {
      set((s) => reduceProgress(s, event));
    },
    packState(event) {
      set((s) => reducePackState(s, event, now()));
    },
    gameEvent(event) {
      const { state, askCrashReport } = reduceGameEvent(get(), event, now());
      set(state);
      if (!askCrashReport) return;
      vexa.getLatestCrashReport(event.packKey).then((result) => {
        if (result.ok && result.value) set((s) => attachCrashReport(s, event, result.value, now()));
      });
    },
    log(entry) {
      set((s) => reduceLogEntry(s, entry));
    },
  };
  actions.handlers = handlers;

  const subscribeAll = () => {
    vexa.onSystemThemeChanged(handlers.theme);
    vexa.onLog(handlers.log);
    vexa.onLauncherUpdateState(handlers.updateState);
    vexa.onProgress(handlers.progress);
    vexa.onPackState(handlers.packState);
    vexa.onGameEvent(handlers.gameEvent);
  };

  const applyAuthAtStart = (result) => {
    set({ authAnswered: true });
    if (!result.ok) {
      set({ loginDialog: { open: true, mode: 'login', initialLogin: null } });
      return;
    }
    const authState = result.value;
    set({ authState });
    const accounts = authState?.accounts ?? [];
    if (!accounts.length) {
      set({ loginDialog: { open: true, mode: 'login', initialLogin: null } });
      return;
    }
    const account = accounts.find((a) => a.uuid === authState.activeUuid) ?? accounts[0];
    if (account.expired) set({ loginDialog: { open: true, mode: 'relogin', initialLogin: account.username } });
  };

  // Runs once, when the application first renders.
  actions.startup = async () => {
    if (started) return;
    started = true;
    subscribeAll();
    const [appInfo, settings, theme, logs, updateState, authConfig, auth] = await Promise.all([
      vexa.getAppInfo(),
      vexa.getSettings(),
      vexa.getSystemTheme(),
      vexa.getLogs(),
      vexa.getLauncherUpdateState(),
      vexa.getAuthConfig(),
      vexa.authValidateOrRefresh(),
    ]);
    const patch = {};
    if (appInfo.ok) patch.appInfo = appInfo.value;
    if (settings.ok) patch.settings = settings.value;
    if (theme.ok && (theme.value === 'dark' || theme.value === 'light')) patch.systemTheme = theme.value;
    if (logs.ok && Array.isArray(logs.value)) patch.logs = logs.value.slice(-MAX_LOG_ENTRIES);
    if (updateState.ok) patch.updateState = updateState.value;
    if (authConfig.ok) patch.authConfig = authConfig.value;
    set(patch);
    applyAuthAtStart(auth);

    actions.refreshEndpointStatus();
    actions.reloadCatalog();
  };

  actions.packs = () => packList(get());

  // The settings screen's and the pack files tab's own operations.
  Object.assign(actions, createSettingsActions({ vexa, store, actions }), createPackFilesActions({ vexa, actions }));

  installPageActions(actions, { vexa, store, timers, clipboard });
  return actions;
}
