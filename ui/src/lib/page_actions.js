// The actions of the pack screen's dialogs, the accounts area, the console, the downloads
// drawer and the servers screen, installed beside the shared ones of actions.js.
import { canAddAccount, errorText, probeReport, shownError } from './accounts.js';
import { bridgeFailure } from './bridge.js';
import { conflictMode, finalResolutions } from './pack.js';
import { COPIED_MARK_MS, packOverride, selectedPack } from './state.js';

const activeOf = (authState) => authState?.accounts?.find((a) => a.uuid === authState.activeUuid) ?? null;

export function installPageActions(actions, { vexa, store, timers, clipboard }) {
  const get = store.get;
  const set = store.set;

  // A mark that reads "Скопировано" for a while; a newer copy restarts it.
  const copyMark = (key) => {
    let generation = 0;
    return (value) => {
      const mine = ++generation;
      set({ [key]: value });
      timers.setTimeout(() => {
        if (mine === generation) set({ [key]: null });
      }, COPIED_MARK_MS);
    };
  };
  const markLogsCopied = copyMark('consoleCopied');
  const markServerCopied = copyMark('serversCopiedAddress');

  const writeClipboard = async (text) => {
    try {
      await clipboard?.writeText(text);
    } catch {
      // Copying is a convenience; the text stays on screen.
    }
  };

  // ---- login dialog and accounts ----

  actions.closeLoginDialog = () => set((s) => ({ ...s, loginDialog: { ...s.loginDialog, open: false } }));

  actions.openAddAccount = () => {
    if (!canAddAccount(get().authState)) return;
    set({ loginDialog: { open: true, mode: 'add', initialLogin: null } });
  };

  actions.openRelogin = (username) => set({ loginDialog: { open: true, mode: 'relogin', initialLogin: username } });

  // The password goes to the shell and nowhere else: it is neither stored nor logged here.
  // Resolves to null on success, else what the dialog shows: {title, message, hint}.
  actions.signIn = async (login, password) => {
    const trimmed = String(login ?? '').trim();
    if (!trimmed || !password) return null;
    let result;
    try {
      result = await vexa.authLogin(trimmed, password);
    } catch (err) {
      result = bridgeFailure(err);
    }
    // A failed sign-in tells as much about the server as a successful one: the route's
    // status is read again either way, so the account card shows the latest answer.
    actions.refreshEndpointStatus();
    if (!result.ok) return shownError(result.error);
    const authState = result.value;
    set((s) => ({ ...s, authState, loginDialog: { ...s.loginDialog, open: false } }));
    const active = activeOf(authState);
    if (active) actions.showToast(`Добро пожаловать, ${active.username}!`, 'ok');
    return null;
  };

  actions.switchAccount = async (uuid) => {
    set({ switchingAccount: uuid });
    try {
      const result = await vexa.authSwitchAccount(uuid);
      if (!result.ok) {
        actions.showToast(errorText(result.error), 'warn');
        return;
      }
      const { state: authState, needsRelogin, reloginUsername } = result.value;
      set({ authState });
      if (needsRelogin) {
        actions.openRelogin(reloginUsername);
        actions.showToast('Сессия истекла — введите пароль заново', 'warn');
      } else {
        const active = activeOf(authState);
        if (active) actions.showToast(`Аккаунт переключён: ${active.username}`, 'ok');
      }
    } finally {
      set({ switchingAccount: null });
      actions.refreshEndpointStatus();
    }
  };

  actions.logoutAccount = async (uuid) => {
    const result = await vexa.authLogout(uuid);
    if (!result.ok) {
      actions.showToast(errorText(result.error), 'warn');
      return;
    }
    set({ authState: result.value });
    const active = activeOf(result.value);
    actions.showToast(active ? `Аккаунт удалён. Активен: ${active.username}` : 'Вы вышли из аккаунта', 'info');
  };

  actions.probeEndpoint = async () => {
    set({ probingEndpoint: true });
    try {
      const result = await vexa.probeAuthEndpoint();
      if (!result.ok) {
        actions.showToast(errorText(result.error), 'warn');
        return;
      }
      set({ endpointStatus: result.value });
      const { message, tone } = probeReport(result.value);
      actions.showToast(message, tone);
    } finally {
      set({ probingEndpoint: false });
    }
  };

  // The answer is not looked at.
  actions.openSitePage = (path) => void vexa.authOpenSitePage(path);

  // ---- conflict dialog ----

  actions.openConflictDialog = (packKey, mode) => set({ conflictDialog: { packKey, mode } });
  actions.closeConflictDialog = () => set({ conflictDialog: null });

  actions.applyConflictResolutions = async (pack, mode, chosen) => {
    const resolutions = finalResolutions(pack.conflicts, chosen);
    set({ conflictDialog: null });
    if (mode === 'play') await actions.runPlay(pack.key, { resolutions });
    else await actions.runInstall(pack.key, resolutions);
  };

  // ---- pack operations and parameters ----

  // Its answer is not looked at: the operation ends through its events.
  actions.cancelOperation = (packKey) => void vexa.cancelOperation(packKey);

  // An edit brought back to the stored value has nothing left to be refused.
  actions.setPackJvmField = (packJvmField) =>
    set((s) => {
      const stored = packOverride(s, selectedPack(s)?.key)?.extraJvmArgs ?? '';
      return { ...s, packJvmField, packJvmRefusal: packJvmField === stored ? null : s.packJvmRefusal };
    });

  // The field follows the selected pack and its stored value, with no refusal.
  actions.resetPackJvmField = (packJvmField) => set({ packJvmField, packJvmRefusal: null });

  // A refusal is a toast, and stays beside the field while the field holds the edit.
  actions.savePackJvmArgs = async (packKey) => {
    const text = get().packJvmField.trim();
    try {
      await actions.savePackOverride(packKey, { extraJvmArgs: text || null });
      set({ packJvmRefusal: null });
      actions.showToast('JVM-аргументы сборки сохранены', 'ok');
    } catch (err) {
      set({ packJvmRefusal: err.message });
      actions.showToast(err.message, 'warn');
    }
  };

  // The slider and the Java choice report no failure.
  actions.savePackOverrideQuietly = (packKey, fields) => actions.savePackOverride(packKey, fields).catch(() => {});

  actions.setAutoJoin = (autoJoinServer) => actions.saveSettings({ autoJoinServer }).catch(() => {});

  // ---- console ----

  actions.openConsole = () => set({ consoleOpen: true });
  actions.closeConsole = () => set({ consoleOpen: false });
  actions.setConsoleFilter = (consoleFilter) => set({ consoleFilter });
  actions.setConsoleSearch = (consoleSearch) => set({ consoleSearch });
  actions.clearLogs = () => set({ logs: [] });

  actions.copyLogs = async (text) => {
    await writeClipboard(text);
    markLogsCopied(true);
    actions.showToast('Логи скопированы в буфер обмена', 'info');
  };

  actions.hideCrash = (packKey) =>
    set((s) => {
      const { [packKey]: _hidden, ...rest } = s.crashes;
      return { ...s, crashes: rest };
    });

  // ---- downloads drawer ----

  actions.closeDrawer = () => set({ drawerOpen: false });

  actions.showPackFromDrawer = (packKey) => {
    actions.selectPack(packKey);
    set({ drawerOpen: false });
  };

  actions.resolveFromDrawer = (pack) => {
    set({ drawerOpen: false, conflictDialog: { packKey: pack.key, mode: conflictMode(pack) } });
  };

  // ---- servers screen ----

  actions.copyServerRow = async (address) => {
    await writeClipboard(address);
    markServerCopied(address);
    actions.showToast(`Адрес ${address} скопирован`, 'info');
  };

  actions.playOnServer = (pack) => {
    actions.selectPack(pack.key);
    return actions.runPackAction(pack, true);
  };
}
