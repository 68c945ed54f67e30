// window.vexa: one member per command and one subscription per event. A member never
// rejects: whatever goes wrong on the way becomes a failure envelope of its own.

export const BRIDGE_ERROR_TITLE = 'Ошибка взаимодействия с ядром';

const opt = (value) => (value === undefined ? null : value);

// member name -> [command name, build the argument object from the member's parameters]
export const COMMAND_MEMBERS = Object.freeze({
  getAppInfo: ['app_info', () => ({})],
  getSettings: ['settings_get', () => ({})],
  updateSettings: ['settings_update', (patch) => ({ patch })],
  pickDirectory: ['dialog_pick_directory', (path) => ({ defaultPath: opt(path) })],
  pickJavaExecutable: ['dialog_pick_java', () => ({})],
  getSystemTheme: ['theme_get_system', () => ({})],
  windowMinimize: ['window_minimize', () => ({})],
  windowToggleMaximize: ['window_toggle_maximize', () => ({})],
  windowClose: ['window_close', () => ({})],
  windowIsMaximized: ['window_is_maximized', () => ({})],
  getProfiles: ['profiles_get', () => ({})],
  createProfile: ['profiles_create', (name) => ({ name })],
  renameProfile: ['profiles_rename', (id, name) => ({ id, name })],
  deleteProfile: ['profiles_delete', (id) => ({ id })],
  selectProfile: ['profiles_select', (id) => ({ id })],
  getAuthConfig: ['auth_get_config', () => ({})],
  getAuthState: ['auth_get_state', () => ({})],
  getAuthSession: ['auth_get_session', () => ({})],
  getAuthEndpointStatus: ['auth_get_endpoint_status', () => ({})],
  probeAuthEndpoint: ['auth_probe_endpoint', () => ({})],
  authLogin: ['auth_login', (login, password) => ({ login, password })],
  authValidateOrRefresh: ['auth_validate_or_refresh', () => ({})],
  authSwitchAccount: ['auth_switch_account', (uuid) => ({ uuid })],
  authLogout: ['auth_logout', (uuid) => ({ uuid: opt(uuid) })],
  authOpenSitePage: ['auth_open_site_page', (pagePath) => ({ pagePath })],
  loadCatalog: ['catalog_load', () => ({})],
  addCustomRepo: ['catalog_add_repo', (repoInput, branch) => ({ repoInput, branch: opt(branch) })],
  removeCustomRepo: ['catalog_remove_repo', (repo) => ({ repo })],
  checkPack: ['pack_check', (packKey) => ({ packKey })],
  installPack: ['pack_install', (packKey, resolutions) => ({ packKey, resolutions: opt(resolutions) })],
  playPack: ['pack_play', (packKey, options) => ({ packKey, options: opt(options) })],
  cancelOperation: ['pack_cancel', (packKey) => ({ packKey })],
  openInstanceFolder: ['pack_open_folder', (packKey, subfolder) => ({ packKey, subfolder: opt(subfolder) })],
  getLatestCrashReport: ['pack_latest_crash_report', (packKey) => ({ packKey })],
  listPackContent: ['pack_list_content', (packKey) => ({ packKey })],
  togglePackAddon: ['pack_toggle_addon', (packKey, category, fileName) => ({ packKey, category, fileName })],
  deletePackAddon: ['pack_delete_addon', (packKey, category, fileName) => ({ packKey, category, fileName })],
  importPackAddon: ['pack_import_addon', (packKey, category) => ({ packKey, category })],
  listJava: ['java_list', () => ({})],
  testJava: ['java_test', (javaPath) => ({ javaPath })],
  pingServer: ['server_ping', (host, port) => ({ host, port: opt(port) })],
  loadNews: ['news_load', () => ({})],
  getLogs: ['logs_get', () => ({})],
  exportDiagnostics: ['diagnostics_export', () => ({})],
  getLauncherUpdateState: ['launcher_update_get_state', () => ({})],
  checkLauncherUpdate: ['launcher_update_check', () => ({})],
  downloadLauncherUpdate: ['launcher_update_download', () => ({})],
  cancelLauncherUpdateDownload: ['launcher_update_cancel_download', () => ({})],
  installLauncherUpdate: ['launcher_update_install', () => ({})],
  openLauncherReleasePage: ['launcher_update_open_release_page', () => ({})],
});

// subscription member -> event name
export const EVENT_MEMBERS = Object.freeze({
  onSystemThemeChanged: 'theme:changed',
  onLog: 'logs:entry',
  onLauncherUpdateState: 'launcherUpdate:state',
  onProgress: 'pack:progress',
  onPackState: 'pack:state',
  onGameEvent: 'game:event',
});

function errorText(err) {
  if (err && typeof err === 'object' && typeof err.message === 'string') return err.message;
  return String(err);
}

export function bridgeFailure(err) {
  return { ok: false, error: { code: 'unknown', title: BRIDGE_ERROR_TITLE, message: errorText(err) } };
}

function readEnvelope(answer) {
  const envelope = typeof answer === 'string' ? JSON.parse(answer) : answer;
  if (!envelope || typeof envelope !== 'object' || typeof envelope.ok !== 'boolean') {
    throw new Error('Некорректный ответ ядра');
  }
  return envelope;
}

// transport: { invoke(cmd, args) -> Promise<envelope JSON text>, listen(event, handler) -> Promise<unlisten> }
// colorScheme: optional { subscribe(callback("dark"|"light")) -> unsubscribe } for the media query.
export function createVexa(transport, { colorScheme = null } = {}) {
  const vexa = {};

  const call = async (cmd, args) => {
    try {
      return readEnvelope(await transport.invoke(cmd, args));
    } catch (err) {
      return bridgeFailure(err);
    }
  };

  for (const [member, [cmd, buildArgs]] of Object.entries(COMMAND_MEMBERS)) {
    vexa[member] = (...params) => {
      let args;
      try {
        args = buildArgs(...params);
      } catch (err) {
        return Promise.resolve(bridgeFailure(err));
      }
      return call(cmd, args);
    };
  }

  const subscribe = (event, callback) => {
    let active = true;
    let unlisten = null;
    const handler = (payload) => {
      if (active) callback(payload);
    };
    let pending;
    try {
      pending = Promise.resolve(transport.listen(event, handler));
    } catch {
      pending = Promise.reject(new Error('listen failed'));
    }
    pending.then(
      (fn) => {
        if (typeof fn !== 'function') return;
        if (active) unlisten = fn;
        else fn();
      },
      () => {},
    );
    return () => {
      if (!active) return;
      active = false;
      if (unlisten) unlisten();
    };
  };

  for (const [member, event] of Object.entries(EVENT_MEMBERS)) {
    vexa[member] = (callback) => subscribe(event, callback);
  }

  if (colorScheme) {
    const onEvent = vexa.onSystemThemeChanged;
    vexa.onSystemThemeChanged = (callback) => {
      const stopEvent = onEvent(callback);
      let active = true;
      const stopMedia = colorScheme.subscribe((theme) => {
        if (active) callback(theme);
      });
      return () => {
        active = false;
        stopEvent();
        stopMedia();
      };
    };
  }

  return vexa;
}
