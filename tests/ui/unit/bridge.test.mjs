import test from 'node:test';
import assert from 'node:assert/strict';
import { BRIDGE_ERROR_TITLE, COMMAND_MEMBERS, EVENT_MEMBERS, createVexa } from '../../../ui/src/lib/bridge.js';

function recordingTransport(answer = () => '{"ok":true,"value":null}') {
  const calls = [];
  return {
    calls,
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen: async () => () => {},
  };
}

// That each command is one the native side registered is checked against its command
// table (tests/commands), so no list of them is kept here.
test('one member per command, each naming its command exactly once', () => {
  const mapped = Object.values(COMMAND_MEMBERS).map(([cmd]) => cmd);
  assert.deepEqual([...new Set(mapped)], mapped);
  assert.deepEqual(Object.values(EVENT_MEMBERS).sort(), [
    'game:event', 'launcherUpdate:state', 'logs:entry', 'pack:progress', 'pack:state', 'theme:changed',
  ]);
});

test('members pass their arguments under the command keys, optional ones as null', async () => {
  const transport = recordingTransport();
  const vexa = createVexa(transport);
  const cases = [
    [() => vexa.getAppInfo(), 'app_info', {}],
    [() => vexa.updateSettings({ theme: 'dark' }), 'settings_update', { patch: { theme: 'dark' } }],
    [() => vexa.pickDirectory(), 'dialog_pick_directory', { defaultPath: null }],
    [() => vexa.pickDirectory('/x'), 'dialog_pick_directory', { defaultPath: '/x' }],
    [() => vexa.renameProfile('id1', 'Steve'), 'profiles_rename', { id: 'id1', name: 'Steve' }],
    [() => vexa.authLogin('me', 'pw'), 'auth_login', { login: 'me', password: 'pw' }],
    [() => vexa.authLogout(), 'auth_logout', { uuid: null }],
    [() => vexa.authOpenSitePage('/cabinet'), 'auth_open_site_page', { pagePath: '/cabinet' }],
    [() => vexa.addCustomRepo('o/r'), 'catalog_add_repo', { repoInput: 'o/r', branch: null }],
    [() => vexa.removeCustomRepo('o/r'), 'catalog_remove_repo', { repo: 'o/r' }],
    [() => vexa.installPack('k'), 'pack_install', { packKey: 'k', resolutions: null }],
    [() => vexa.playPack('k', { joinServer: true }), 'pack_play', { packKey: 'k', options: { joinServer: true } }],
    [() => vexa.openInstanceFolder('k', 'mods'), 'pack_open_folder', { packKey: 'k', subfolder: 'mods' }],
    [() => vexa.togglePackAddon('k', 'mod', 'a.jar'), 'pack_toggle_addon', { packKey: 'k', category: 'mod', fileName: 'a.jar' }],
    [() => vexa.importPackAddon('k', 'shader'), 'pack_import_addon', { packKey: 'k', category: 'shader' }],
    [() => vexa.testJava('/j'), 'java_test', { javaPath: '/j' }],
    [() => vexa.pingServer('mc.vexacraft.example'), 'server_ping', { host: 'mc.vexacraft.example', port: null }],
    [() => vexa.pingServer('mc.vexacraft.example', 25570), 'server_ping', { host: 'mc.vexacraft.example', port: 25570 }],
    [() => vexa.openLauncherReleasePage(), 'launcher_update_open_release_page', {}],
  ];
  for (const [run, cmd, args] of cases) {
    transport.calls.length = 0;
    await run();
    assert.deepEqual(transport.calls, [{ cmd, args }], cmd);
  }
});

test('the envelope is handed back as it came', async () => {
  const vexa = createVexa(recordingTransport(() => '{"ok":false,"error":{"code":"offline","title":"T","message":"M"}}'));
  assert.deepEqual(await vexa.loadCatalog(), { ok: false, error: { code: 'offline', title: 'T', message: 'M' } });
});

test('a failed invoke resolves to the "unknown" bridge error and never rejects', async () => {
  const failures = [
    [() => Promise.reject(new Error('Command app_inf not found')), 'Command app_inf not found'],
    [() => Promise.reject('invalid args `packKey` for command `pack_check`'), 'invalid args `packKey` for command `pack_check`'],
    [() => { throw new TypeError('bridge gone'); }, 'bridge gone'],
    [() => Promise.resolve('not json'), null],
    [() => Promise.resolve('{"value":1}'), 'Некорректный ответ ядра'],
  ];
  for (const [invoke, message] of failures) {
    const vexa = createVexa({ invoke, listen: async () => () => {} });
    const result = await vexa.getAppInfo();
    assert.equal(result.ok, false);
    assert.equal(result.error.code, 'unknown');
    assert.equal(result.error.title, BRIDGE_ERROR_TITLE);
    assert.equal(result.error.title, 'Ошибка взаимодействия с ядром');
    if (message !== null) assert.equal(result.error.message, message);
    else assert.equal(typeof result.error.message, 'string');
  }
});

function deferredListenTransport() {
  const pending = [];
  const handlers = new Map();
  let removed = 0;
  return {
    pending,
    handlers,
    removed: () => removed,
    invoke: async () => '{"ok":true,"value":null}',
    listen(event, handler) {
      handlers.set(event, handler);
      return new Promise((resolve, reject) => {
        pending.push({ resolve: () => resolve(() => { removed += 1; handlers.delete(event); }), reject });
      });
    },
  };
}

test('unsubscribing before registration completes removes the listener once it does', async () => {
  const transport = deferredListenTransport();
  const vexa = createVexa(transport);
  const seen = [];
  const stop = vexa.onLog((entry) => seen.push(entry));
  stop();
  transport.handlers.get('logs:entry')({ message: 'late' });
  transport.pending[0].resolve();
  await new Promise((r) => setImmediate(r));
  assert.equal(transport.removed(), 1);
  assert.deepEqual(seen, []);
});

test('callbacks run until unsubscribed; a failed registration is ignored', async () => {
  const transport = deferredListenTransport();
  const vexa = createVexa(transport);
  const seen = [];
  const stop = vexa.onProgress((e) => seen.push(e.stage));
  transport.pending[0].resolve();
  await new Promise((r) => setImmediate(r));
  const deliver = transport.handlers.get('pack:progress');
  deliver({ stage: 'download' });
  stop();
  deliver({ stage: 'apply' });
  assert.deepEqual(seen, ['download']);
  assert.equal(transport.removed(), 1);

  vexa.onGameEvent(() => {});
  transport.pending[1].reject(new Error('refused'));
  await new Promise((r) => setImmediate(r));
});

test('the theme subscription also follows the colour-scheme query and stops both', async () => {
  const transport = deferredListenTransport();
  let mediaCallback = null;
  let mediaStopped = false;
  const colorScheme = {
    subscribe(cb) {
      mediaCallback = cb;
      return () => { mediaStopped = true; };
    },
  };
  const vexa = createVexa(transport, { colorScheme });
  const seen = [];
  const stop = vexa.onSystemThemeChanged((t) => seen.push(t));
  transport.pending[0].resolve();
  await new Promise((r) => setImmediate(r));
  transport.handlers.get('theme:changed')('light');
  mediaCallback('dark');
  stop();
  mediaCallback('light');
  assert.deepEqual(seen, ['light', 'dark']);
  assert.equal(mediaStopped, true);
  assert.equal(transport.removed(), 1);
});
