import test from 'node:test';
import assert from 'node:assert/strict';
import { unwrapResult } from '../../../ui/src/lib/actions.js';
import { catalogPending, initialState } from '../../../ui/src/lib/state.js';
import { fail, flush, ok, setup } from '../support/fake_vexa.mjs';

const STEP_ONE = ['getAppInfo', 'getSettings', 'getSystemTheme', 'getLogs', 'getLauncherUpdateState', 'getAuthConfig', 'authValidateOrRefresh'];
const SUBSCRIPTIONS = ['onSystemThemeChanged', 'onLog', 'onLauncherUpdateState', 'onProgress', 'onPackState', 'onGameEvent'];

const communityPack = {
  key: 'north', name: 'North', status: 'ready', installedVersion: '1.0', conflicts: [], warnings: [],
  server: { name: 'North', host: 'north.vexacraft.example', port: null },
};
const soloPack = { key: 'solo', name: 'Solo', status: 'not-installed', installedVersion: null, conflicts: [], warnings: [], server: { name: 'x', host: 'play.example.com', port: 25570 } };

test('start-up: subscriptions and the seven reads together, then the background loads in order', async () => {
  const t = setup({
    loadCatalog: ok({ packs: [soloPack, communityPack], errors: [], fromCache: false, catalogError: null }),
    pingServer: ok({ online: true }),
    loadNews: ok({ items: [], errors: [] }),
    listJava: ok([]),
    getAuthEndpointStatus: ok({ mode: 'domain' }),
  });
  const done = t.actions.startup();
  t.actions.startup();
  assert.deepEqual(t.calls, [...SUBSCRIPTIONS, ...STEP_ONE]);

  // An event during step 1 is handled; the answer of getLogs then replaces the list.
  t.emit('logs:entry', { message: 'early' });
  assert.equal(t.store.get().logs.length, 1);

  const answers = {
    getAppInfo: ok({ version: '0.4.5', totalMemoryMb: 8000 }),
    getSettings: ok({ theme: 'light', packOverrides: {} }),
    getSystemTheme: ok('light'),
    getLogs: ok([{ message: 'a' }, { message: 'b' }]),
    getLauncherUpdateState: fail('unknown'),
    getAuthConfig: ok({ siteUrl: 'https://s' }),
    authValidateOrRefresh: ok({ accounts: [{ uuid: 'u', username: 'me', expired: false }], activeUuid: 'u', maxAccounts: 3 }),
  };
  for (const member of [...STEP_ONE].reverse()) t.pending.get(member)(answers[member]);
  await done;
  await flush();

  const s = t.store.get();
  assert.equal(s.appInfo.version, '0.4.5');
  assert.equal(s.settings.theme, 'light');
  assert.equal(s.systemTheme, 'light');
  assert.deepEqual(s.logs.map((l) => l.message), ['a', 'b']);
  assert.equal(s.updateState, null);
  assert.equal(s.authConfig.siteUrl, 'https://s');
  assert.equal(s.loginDialog.open, false);
  // No Java search: it waits for a screen that needs the list.
  assert.deepEqual(t.calls.slice(SUBSCRIPTIONS.length + STEP_ONE.length), [
    'getAuthEndpointStatus', 'loadCatalog', 'pingServer', 'loadNews',
  ]);
  assert.equal(s.selectedPackKey, 'solo');
  assert.deepEqual(Object.keys(s.serverStatuses), ['north.vexacraft.example:25565']);
  assert.deepEqual(s.pinging, {});
  assert.deepEqual(s.news, { items: [], errors: [] });
  assert.equal(s.catalogLoading, false);
  assert.deepEqual(s.endpointStatus, { mode: 'domain' });
});

test('the Java list is looked for once, whoever needs it first; looking again is explicit', async () => {
  const t = setup({});
  const first = t.actions.ensureJavaList();
  const second = t.actions.ensureJavaList();
  assert.deepEqual(t.calls, ['listJava'], 'two needs at once share one search');
  t.pending.get('listJava')(ok([{ path: '/j/17', majorVersion: 17 }]));
  await Promise.all([first, second]);
  assert.deepEqual(t.store.get().javaList.map((j) => j.path), ['/j/17']);
  await t.actions.ensureJavaList();
  assert.deepEqual(t.calls, ['listJava'], 'a found list serves later needs');
  const again = t.actions.refreshJavaList();
  t.pending.get('listJava')(ok([]));
  await again;
  assert.deepEqual(t.calls, ['listJava', 'listJava']);

  // A failed search leaves the list as it was and lets the next need try again.
  const failing = setup({ listJava: fail('unknown') });
  await failing.actions.ensureJavaList();
  await failing.actions.ensureJavaList();
  assert.deepEqual(failing.calls, ['listJava', 'listJava']);
  assert.deepEqual(failing.store.get().javaList, []);
});

test('a preflight fix that picks a Java waits for the list; a memory fix does not look for it', async () => {
  const pack = { key: 'p', name: 'P', minecraft: '1.20.1', recommendedMemoryMb: 4096, status: 'ready', installedVersion: '1' };
  const state = {
    ...initialState(), catalog: { packs: [pack] }, selectedPackKey: 'p',
    settings: { packOverrides: {}, defaultMemoryMb: 2048 }, appInfo: { totalMemoryMb: 16384 },
  };
  const saved = [];
  const answers = { updateSettings: (patch) => { saved.push(patch); return ok({ ...state.settings, ...patch }); } };
  const memory = setup(answers, { state });
  await memory.actions.applyPreflightFix('p', 'memory');
  assert.equal(memory.calls.includes('listJava'), false);

  const java = setup(answers, { state });
  const fixing = java.actions.applyPreflightFix('p', 'java');
  await flush();
  assert.deepEqual(java.calls, ['listJava'], 'nothing saved before the list is known');
  java.pending.get('listJava')(ok([{ path: '/j/17', version: '17.0.9', majorVersion: 17, managed: true }]));
  await fixing;
  assert.equal(saved.at(-1).packOverrides.p.javaPath, '/j/17');
});

// The search runs every Java of the machine and may take long or fail; the chosen file's
// own check does not wait for it, and the list's first answer forgets no check.
test('a chosen Java is checked on its own, whatever becomes of the Java list', async () => {
  const path = '/opt/jdk/bin/java';
  const pack = { key: 'p', name: 'P', minecraft: '1.20.1', recommendedMemoryMb: 4096, status: 'ready', installedVersion: '1' };
  const state = {
    ...initialState(), catalog: { packs: [pack] }, selectedPackKey: 'p',
    settings: { packOverrides: {}, javaPath: path, defaultMemoryMb: null }, appInfo: { totalMemoryMb: 16384 },
    authState: { accounts: [{ uuid: 'u', username: 'me', expired: false }], activeUuid: 'u', maxAccounts: 3 },
  };
  const found = { path, version: '17.0.9', majorVersion: 17, managed: false };
  const cases = [
    ['the list never answers', {}],
    ['the list failed', { listJava: fail('unknown', 'Ошибка взаимодействия с ядром', 'нет ответа') }],
    ['the list lacks it', { listJava: ok([{ path: '/usr/bin/java', version: '21.0.1', majorVersion: 21, managed: false }]) }],
  ];
  for (const [name, list] of cases) {
    const t = setup({ testJava: ok(found), ...list }, { state });
    t.actions.checkChosenJava(path);
    await flush();
    const pf = t.actions.preflight();
    assert.equal(pf.javaChecking, false, name);
    assert.equal(pf.activeJavaMajor, 17, name);
    assert.equal(pf.allReady, true, name);
  }

  const t = setup({ testJava: ok(found) }, { state });
  t.actions.checkChosenJava(path);
  await flush();
  t.pending.get('listJava')(ok([]));
  await flush();
  t.actions.checkChosenJava(path);
  await flush();
  assert.deepEqual(t.calls.filter((c) => c === 'testJava'), ['testJava'], 'checked once');
  assert.equal(t.actions.preflight().activeJavaMajor, 17);
});

// Play resolves the route itself: what it met is what the launch check goes on to show.
test('after Play answers, the route is read again', async () => {
  const route = { mode: 'direct-ip-http', lastError: 'домен: …', lastErrorKind: 'trust-store' };
  for (const answer of [fail('offline', 'Не читается файл сертификатов'), ok({})]) {
    const t = setup({ playPack: answer, getAuthEndpointStatus: ok(route) });
    await t.actions.runPlay('k');
    await flush();
    assert.deepEqual(t.store.get().endpointStatus, route, JSON.stringify(answer));
  }
});

test('start-up opens the login dialog by the account state', async () => {
  const account = (uuid, expired) => ({ uuid, username: `user-${uuid}`, expired });
  const cases = [
    [fail('unknown'), { open: true, mode: 'login', initialLogin: null }],
    [ok({ accounts: [], activeUuid: null, maxAccounts: 3 }), { open: true, mode: 'login', initialLogin: null }],
    [ok({ accounts: [account('a', false), account('b', true)], activeUuid: 'b', maxAccounts: 3 }),
      { open: true, mode: 'relogin', initialLogin: 'user-b' }],
    [ok({ accounts: [account('a', true)], activeUuid: null, maxAccounts: 3 }), { open: true, mode: 'relogin', initialLogin: 'user-a' }],
    [ok({ accounts: [account('a', false), account('b', true)], activeUuid: 'a', maxAccounts: 3 }),
      { open: false, mode: 'login', initialLogin: null }],
  ];
  for (const [answer, dialog] of cases) {
    const answers = Object.fromEntries(STEP_ONE.map((m) => [m, fail('unknown')]));
    const t = setup({ ...answers, authValidateOrRefresh: answer, loadCatalog: fail('offline'), listJava: fail('java'), getAuthEndpointStatus: fail('unknown') });
    await t.actions.startup();
    assert.deepEqual(t.store.get().loginDialog, dialog);
  }
});

test('an empty catalogue selects nothing, pings nothing and loads no news', async () => {
  const t = setup({ loadCatalog: ok({ packs: [], errors: [], fromCache: true }) });
  await t.actions.reloadCatalog();
  assert.deepEqual(t.calls, ['loadCatalog']);
  assert.equal(t.store.get().selectedPackKey, null);
});

test('the catalogue counts as pending from the start until its first load answers, failed or not', async () => {
  for (const answer of [ok({ packs: [], errors: [], fromCache: false }), fail('offline')]) {
    const t = setup({ loadCatalog: answer });
    assert.equal(catalogPending(t.store.get()), true);
    const loading = t.actions.reloadCatalog();
    assert.equal(catalogPending(t.store.get()), true);
    await loading;
    assert.equal(catalogPending(t.store.get()), false);
  }
});

test('a failed catalogue load keeps the previous one and warns with "title: message"', async () => {
  const previous = { packs: [communityPack] };
  const t = setup({ loadCatalog: fail('offline', 'Нет сети', 'GitHub недоступен') }, { state: { ...initialState(), catalog: previous } });
  await t.actions.reloadCatalog();
  const s = t.store.get();
  assert.equal(s.catalog, previous);
  assert.equal(s.catalogLoading, false);
  assert.deepEqual(s.toasts.map((x) => [x.message, x.tone]), [['Нет сети: GitHub недоступен', 'warn']]);
  // A failed bridge call reads the same way.
  const broken = setup({ loadCatalog: { ok: false, error: { code: 'unknown', title: 'Ошибка взаимодействия с ядром', message: 'Command catalog_load not found' } } });
  await broken.actions.reloadCatalog();
  assert.equal(broken.store.get().toasts[0].message, 'Ошибка взаимодействия с ядром: Command catalog_load not found');
});

test('the selected pack stays while it is listed, else the first pack is selected', async () => {
  const t = setup({ loadCatalog: ok({ packs: [soloPack, communityPack] }), pingServer: ok({}), loadNews: ok({ items: [] }) });
  t.store.set({ selectedPackKey: 'north' });
  await t.actions.reloadCatalog();
  assert.equal(t.store.get().selectedPackKey, 'north');
  t.store.set({ selectedPackKey: 'removed' });
  await t.actions.reloadCatalog();
  assert.equal(t.store.get().selectedPackKey, 'solo');
});

test('toasts: ids, tone default, lifetime of 3,400 ms', () => {
  const t = setup({});
  const id = t.actions.showToast('Привет');
  assert.equal(id, `${Date.parse('2024-05-01T10:00:00Z')}-i`);
  assert.deepEqual(t.store.get().toasts, [{ id, message: 'Привет', tone: 'info' }]);
  assert.equal(t.timers[0].ms, 3400);
  t.timers[0].fn();
  assert.deepEqual(t.store.get().toasts, []);
});

test('the main pack button decides by status, installation and account', async () => {
  const alive = { accounts: [{ uuid: 'u', username: 'me', expired: false }], activeUuid: 'u', maxAccounts: 3 };
  const expired = { accounts: [{ uuid: 'u', username: 'me', expired: true }], activeUuid: 'u', maxAccounts: 3 };
  const cases = [
    [{ status: 'checking' }, alive, [], (s) => assert.equal(s.consoleOpen, false)],
    [{ status: 'running' }, alive, [], (s) => assert.equal(s.consoleOpen, true)],
    [{ status: 'conflict', installedVersion: '1' }, alive, [], (s) => assert.deepEqual(s.conflictDialog, { packKey: 'k', mode: 'play' })],
    [{ status: 'conflict', installedVersion: null }, alive, [], (s) => assert.deepEqual(s.conflictDialog, { packKey: 'k', mode: 'install' })],
    [{ status: 'ready', installedVersion: '1' }, alive, ['playPack', 'getAuthEndpointStatus'], () => {}],
    [{ status: 'ready', installedVersion: '1' }, expired, [], (s) => {
      assert.deepEqual(s.loginDialog, { open: true, mode: 'relogin', initialLogin: 'me' });
      assert.deepEqual(s.toasts.map((x) => [x.message, x.tone]), [['Войдите в аккаунт перед запуском игры', 'warn']]);
    }],
    [{ status: 'not-installed', installedVersion: null }, expired, ['installPack'], () => {}],
  ];
  for (const [packFields, authState, calls, check] of cases) {
    const played = [];
    const t = setup({
      playPack: (key, options) => { played.push([key, options]); return ok({}); },
      installPack: ok({}),
    }, { state: { ...initialState(), authState, operationErrors: { k: { code: 'x' }, other: { code: 'y' } } } });
    await t.actions.runPackAction({ key: 'k', ...packFields });
    assert.deepEqual(t.calls, calls, JSON.stringify(packFields));
    // Only this pack's error is cleared.
    assert.deepEqual(t.store.get().operationErrors, { other: { code: 'y' } });
    check(t.store.get());
    if (calls[0] === 'playPack') assert.deepEqual(played, [['k', undefined]]);
  }
  const joined = [];
  const t = setup({ playPack: (key, options) => { joined.push(options); return ok({}); } }, { state: { ...initialState(), authState: alive } });
  await t.actions.runPackAction({ key: 'k', status: 'ready', installedVersion: '1' }, true);
  assert.deepEqual(joined, [{ joinServer: true }]);
});

test('operation failures: stored, or leading to the conflict and login dialogs', async () => {
  const t = setup({
    installPack: fail('conflict'),
    playPack: fail('no-profile'),
    checkPack: fail('offline', 'Нет сети'),
    getAuthEndpointStatus: ok({ mode: 'domain' }),
  });
  assert.equal(await t.actions.runInstall('k'), false);
  assert.deepEqual(t.store.get().conflictDialog, { packKey: 'k', mode: 'install' });
  assert.deepEqual(t.store.get().operationErrors, {});

  assert.equal(await t.actions.runPlay('k'), false);
  await flush();
  const s = t.store.get();
  assert.equal(s.loginDialog.open, true);
  assert.deepEqual(s.endpointStatus, { mode: 'domain' });
  assert.equal(s.toasts.at(-1).message, 'Войдите в аккаунт перед запуском игры');
  assert.deepEqual(s.operationErrors, {});

  // The error belongs to the pack it happened to, whichever pack is shown.
  t.actions.selectPack('shown');
  await t.actions.runCheck('k');
  assert.equal(t.store.get().operationErrors.k.title, 'Нет сети');
  assert.equal(t.store.get().operationErrors.shown, undefined);
  t.actions.selectPack('k');
  assert.equal(t.store.get().operationErrors.k.title, 'Нет сети');

  const good = setup({ checkPack: ok({}) });
  await good.actions.runCheck('k');
  assert.deepEqual(good.store.get().toasts.map((x) => [x.message, x.tone]), [['Проверка файлов завершена', 'ok']]);
});

test('settings: overrides merge into the stored map; catalogue settings reload the catalogue', async () => {
  const patches = [];
  const base = { theme: 'dark', packOverrides: { k: { memoryMb: 4096, javaPath: null, extraJvmArgs: null }, other: { memoryMb: 2048 } } };
  const t = setup({
    updateSettings: (patch) => { patches.push(patch); return ok({ ...base, ...patch }); },
    loadCatalog: ok({ packs: [] }),
  }, { state: { ...initialState(), settings: base } });
  await t.actions.savePackOverride('k', { javaPath: '/j' });
  assert.deepEqual(patches[0], { packOverrides: { k: { memoryMb: 4096, javaPath: '/j', extraJvmArgs: null }, other: { memoryMb: 2048 } } });
  await t.actions.resetPackOverride('k');
  assert.deepEqual(patches[1], { packOverrides: { other: { memoryMb: 2048 } } });
  assert.equal(t.store.get().toasts.at(-1).message, 'Параметры сборки сброшены к общим');
  assert.deepEqual(t.calls, ['updateSettings', 'updateSettings']);
  await t.actions.saveSettings({ installDir: '/games' });
  assert.deepEqual(t.calls.slice(-1), ['loadCatalog']);

  // Before the settings are known, neither override action may send a map.
  const early = setup({ updateSettings: (patch) => ok(patch) });
  await early.actions.savePackOverride('k', { javaPath: '/j' });
  await early.actions.resetPackOverride('k');
  assert.deepEqual(early.calls, []);

  await t.actions.cycleTheme();
  assert.deepEqual(patches.at(-1), { theme: 'light' });
  // The button shows from the first frame; pressed before the settings are known, it
  // steps on from the theme the shell named at start.
  const first = setup({ updateSettings: (patch) => ok({ ...base, ...patch }) },
    { state: { ...initialState({ bootThemeChoice: 'light' }) } });
  await first.actions.cycleTheme();
  assert.deepEqual(first.calls, ['updateSettings']);
  assert.equal(first.store.get().settings.theme, 'system');
  await assert.rejects(setup({ updateSettings: fail('filesystem', 'Ошибка записи', 'диск') }, { state: { ...initialState(), settings: base } })
    .actions.saveSettings({ theme: 'light' }), { message: 'Ошибка записи: диск' });
});

test('events: progress, state, crash report and launcher update', async () => {
  const t = setup({ getLatestCrashReport: ok({ fileName: 'c.txt', modifiedAt: 'x', content: 'trace' }) },
    { state: { ...initialState(), catalog: { packs: [communityPack] } } });
  const h = t.actions.handlers;
  h.progress({ packKey: 'north', operation: 'play', stage: 'launch' });
  h.packState({ packKey: 'north', status: 'running', installedVersion: '1.0', lastError: null, conflicts: [], warnings: [] });
  assert.equal(t.store.get().completedOperations[0].action, 'Игра запущена');
  h.gameEvent({ packKey: 'north', state: 'exited', exitCode: 1 });
  await flush();
  assert.deepEqual(t.calls, ['getLatestCrashReport']);
  assert.equal(t.store.get().crashes.north.crashReport, 'trace');
  h.updateState({ phase: 'installing', latestVersion: '0.5.0' });
  assert.equal(t.store.get().toasts.at(-1).message, 'Устанавливается обновление v0.5.0 — перезапуск…');
  h.theme('light');
  h.theme('sepia');
  assert.equal(t.store.get().systemTheme, 'light');
});

test('copying an address marks it for 1,600 ms unless another was copied since', async () => {
  const t = setup({});
  await t.actions.copyServerAddress('a.vexacraft.example');
  await t.actions.copyServerAddress('b.vexacraft.example');
  assert.equal(t.store.get().copiedAddress, 'b.vexacraft.example');
  const marks = t.timers.filter((x) => x.ms === 1600);
  marks[0].fn();
  assert.equal(t.store.get().copiedAddress, 'b.vexacraft.example');
  marks[1].fn();
  assert.equal(t.store.get().copiedAddress, null);
  assert.equal(t.store.get().toasts[0].message, 'IP a.vexacraft.example скопирован в буфер');
});

test('unwrapResult', () => {
  assert.equal(unwrapResult(ok(5)), 5);
  assert.throws(() => unwrapResult(fail('busy', 'Занято', 'Подождите')), { message: 'Занято: Подождите' });
});

test('adding a repository: confirmed only when its packs loaded; a failure stays for the dialog to show', async () => {
  const saved = { customRepos: [{ repo: 'me/packs', branch: 'main', path: 'ForLauncher/pack.json' }], packOverrides: {} };
  const sourceOf = (fields) => ({ repo: 'me/packs', branch: 'main', path: 'ForLauncher/pack.json', official: false, packCount: 0, error: null, ...fields });
  const missing = { code: 'github-unavailable', title: 'Файл не найден', message: 'не найдено (404)' };
  const cases = [
    [sourceOf({ packCount: 1 }), null],
    [sourceOf({ error: missing }), /^Репозиторий me\/packs сохранён, но сборки из него не загрузились\.\nФайл не найден: не найдено \(404\)/],
  ];
  for (const [source, failure] of cases) {
    const t = setup({
      addCustomRepo: ok(saved),
      getSettings: ok(saved),
      loadCatalog: ok({ packs: [], errors: [], fromCache: false, catalogError: null, sources: [source] }),
    });
    const added = t.actions.addRepository('me/packs');
    if (failure) await assert.rejects(added, { message: failure });
    else await added;
    // Saved either way: the settings list it, with its state.
    assert.deepEqual(t.store.get().settings, saved);
    assert.deepEqual(t.toasts(), failure ? [] : [['Репозиторий me/packs добавлен', 'ok']]);
  }
});
