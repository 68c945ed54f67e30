import test from 'node:test';
import assert from 'node:assert/strict';
import { initialState } from '../../../ui/src/lib/state.js';
import { fail, flush, ok, setup } from '../support/fake_vexa.mjs';

const account = (uuid, username, expired = false) => ({ uuid, username, accessToken: '', clientToken: '', siteUrl: 's', yggdrasilUrl: 'y', expired });
const authState = (accounts, activeUuid) => ({ accounts, activeUuid, maxAccounts: 3 });
const toasts = (t) => t.store.get().toasts.map((x) => [x.message, x.tone]);

test('sign-in: the trimmed login, the password as typed; the store never holds the password', async () => {
  const sent = [];
  const signedIn = authState([account('u1', 'Steve')], 'u1');
  const t = setup({
    authLogin: (login, password) => { sent.push([login, password]); return ok(signedIn); },
    getAuthEndpointStatus: ok({ mode: 'domain' }),
  });
  t.actions.openLoginDialog();
  assert.equal(await t.actions.signIn('  steve@example.com ', ' pa ss '), null);
  assert.deepEqual(sent, [['steve@example.com', ' pa ss ']]);
  const s = t.store.get();
  assert.equal(s.loginDialog.open, false);
  assert.deepEqual(s.authState, signedIn);
  assert.deepEqual(toasts(t), [['Добро пожаловать, Steve!', 'ok']]);
  assert.ok(!JSON.stringify(s).includes('pa ss'));
  assert.deepEqual(t.calls, ['authLogin', 'getAuthEndpointStatus']);

  // Nothing is sent without a login or a password.
  assert.equal(await t.actions.signIn('   ', 'x'), null);
  assert.equal(await t.actions.signIn('steve', ''), null);
  assert.equal(sent.length, 1);
});

test('sign-in failures stay in the dialog: their title, message and hint', async () => {
  const limit = { code: 'no-profile', title: 'Достигнут лимит аккаунтов (3)', message: 'Удалите один из сохранённых аккаунтов, чтобы добавить новый.' };
  const cases = [
    [fail('no-profile', 'Ошибка входа', 'Сервер авторизации отклонил вход: Invalid credentials.'),
      { title: 'Ошибка входа', message: 'Сервер авторизации отклонил вход: Invalid credentials.', hint: null }],
    [fail('no-profile', 'Ошибка входа', ''), { title: 'Ошибка входа', message: '', hint: null }],
    [{ ok: false, error: { ...limit, hint: 'Проверьте логин и пароль.' } }, { ...limit, hint: 'Проверьте логин и пароль.' }],
  ];
  // Every answer says something about the server: the route's status is read again, so
  // the account card follows a failure as it follows a success.
  const down = { mode: 'domain', lastError: 'Сервер авторизации недоступен (домен: отказ)' };
  for (const [answer, shown] of cases) {
    const t = setup({ authLogin: answer, getAuthEndpointStatus: ok(down) });
    t.actions.openAddAccount();
    const { code, ...rest } = shown;
    assert.deepEqual(await t.actions.signIn('steve', 'secret'), rest);
    assert.equal(t.store.get().loginDialog.open, true);
    assert.deepEqual(t.store.get().toasts, []);
    await flush();
    assert.deepEqual(t.calls, ['authLogin', 'getAuthEndpointStatus']);
    assert.deepEqual(t.store.get().endpointStatus, down);
  }
  const thrown = setup({ authLogin: () => { throw new Error('сломалось'); } });
  assert.deepEqual(await thrown.actions.signIn('steve', 'secret'),
    { title: 'Ошибка взаимодействия с ядром', message: 'сломалось', hint: null });
});

test('adding an account is offered only below the limit', () => {
  const full = setup({}, { state: { ...initialState(), authState: authState([account('a', 'A'), account('b', 'B'), account('c', 'C')], 'a') } });
  full.actions.openAddAccount();
  assert.equal(full.store.get().loginDialog.open, false);
  const room = setup({}, { state: { ...initialState(), authState: authState([account('a', 'A')], 'a') } });
  room.actions.openAddAccount();
  assert.deepEqual(room.store.get().loginDialog, { open: true, mode: 'add', initialLogin: null });
});

test('switching: success, a session that needs a new sign-in, a refusal', async () => {
  const two = authState([account('a', 'Alex'), account('b', 'Bea')], 'b');
  const cases = [
    [ok({ state: two, needsRelogin: false, reloginUsername: null }), [['Аккаунт переключён: Bea', 'ok']], false],
    [ok({ state: authState([account('a', 'Alex'), account('b', 'Bea', true)], 'b'), needsRelogin: true, reloginUsername: 'Bea' }),
      [['Сессия истекла — введите пароль заново', 'warn']], true],
    [fail('no-profile', 'Аккаунт не найден', ''), [['Аккаунт не найден', 'warn']], false],
  ];
  for (const [answer, expected, relogin] of cases) {
    let during = null;
    const t = setup({
      authSwitchAccount: (uuid) => { during = t.store.get().switchingAccount; return answer; },
      getAuthEndpointStatus: ok({ mode: 'domain' }),
    });
    await t.actions.switchAccount('b');
    assert.equal(during, 'b');
    const s = t.store.get();
    assert.equal(s.switchingAccount, null);
    assert.deepEqual(toasts(t), expected);
    assert.deepEqual(s.loginDialog, relogin ? { open: true, mode: 'relogin', initialLogin: 'Bea' } : initialState().loginDialog);
    assert.deepEqual(t.calls, ['authSwitchAccount', 'getAuthEndpointStatus']);
  }
});

test('logout: another account stays active, or the last one is gone', async () => {
  const t = setup({ authLogout: (uuid) => ok(uuid === 'a' ? authState([account('b', 'Bea')], 'b') : authState([], null)) });
  await t.actions.logoutAccount('a');
  await t.actions.logoutAccount('b');
  assert.deepEqual(toasts(t), [['Аккаунт удалён. Активен: Bea', 'info'], ['Вы вышли из аккаунта', 'info']]);
  assert.deepEqual(t.store.get().authState.accounts, []);
  const refused = setup({ authLogout: fail('filesystem', 'Ошибка записи', 'диск') });
  await refused.actions.logoutAccount('a');
  assert.deepEqual(toasts(refused), [['диск', 'warn']]);
});

test('re-probing stores the route and reports it', async () => {
  const route = { mode: 'direct-ip-tls', fallbackIp: '127.0.0.2', lastError: null };
  const t = setup({ probeAuthEndpoint: ok(route) });
  const running = t.actions.probeEndpoint();
  assert.equal(t.store.get().probingEndpoint, true);
  await running;
  assert.equal(t.store.get().probingEndpoint, false);
  assert.deepEqual(t.store.get().endpointStatus, route);
  assert.deepEqual(toasts(t), [['Используется резервный IP: 127.0.0.2', 'warn']]);
});

test('the conflict dialog plays or installs with a resolution for every conflicting path', async () => {
  const pack = {
    key: 'k', installedVersion: '1.0',
    conflicts: [{ path: 'config/a.toml', kind: 'modified', canKeep: true }, { path: 'mods/x.jar', kind: 'untracked', canKeep: false }],
  };
  const played = [];
  const installed = [];
  const alive = authState([account('u', 'me')], 'u');
  const t = setup({
    playPack: (key, options) => { played.push([key, options]); return ok({}); },
    installPack: (key, resolutions) => { installed.push([key, resolutions]); return ok({}); },
  }, { state: { ...initialState(), authState: alive, conflictDialog: { packKey: 'k', mode: 'play' } } });
  await t.actions.applyConflictResolutions(pack, 'play', { 'config/a.toml': 'replace', 'mods/x.jar': 'replace' });
  assert.deepEqual(played, [['k', { resolutions: { 'config/a.toml': 'replace', 'mods/x.jar': 'replace' } }]]);
  assert.equal(t.store.get().conflictDialog, null);
  await t.actions.applyConflictResolutions(pack, 'install', { 'config/a.toml': 'keep' });
  assert.deepEqual(installed, [['k', { 'config/a.toml': 'keep', 'mods/x.jar': 'replace' }]]);
});

test('the pack JVM field saves its trimmed text; a refused save is a warning, not a success', async () => {
  const settings = { packOverrides: {}, extraJvmArgs: null };
  const patches = [];
  const t = setup({ updateSettings: (patch) => { patches.push(patch); return ok({ ...settings, ...patch }); } },
    { state: { ...initialState(), settings } });
  t.actions.setPackJvmField('  -Xss2M  ');
  await t.actions.savePackJvmArgs('k');
  t.actions.setPackJvmField('   ');
  await t.actions.savePackJvmArgs('k');
  assert.deepEqual(patches.map((p) => p.packOverrides.k.extraJvmArgs), ['-Xss2M', null]);
  assert.deepEqual(toasts(t).map(([, tone]) => tone), ['ok', 'ok']);

  const refused = setup({ updateSettings: fail('unknown', 'Некорректные JVM-аргументы', 'Аргумент -Xmx задаётся ползунком памяти.') },
    { state: { ...initialState(), settings } });
  refused.actions.setPackJvmField('-Xmx4G');
  await refused.actions.savePackJvmArgs('k');
  assert.deepEqual(toasts(refused), [['Некорректные JVM-аргументы: Аргумент -Xmx задаётся ползунком памяти.', 'warn']]);
});

test('a refused pack JVM save stays beside the field while the field holds the edit', async () => {
  const settings = { packOverrides: { k: { extraJvmArgs: '-Da' } }, extraJvmArgs: null };
  const REFUSAL = 'Некорректные JVM-аргументы: «b» — не JVM-аргумент.';
  let refuse = true;
  const t = setup({
    updateSettings: (patch) => (refuse ? fail('unknown', 'Некорректные JVM-аргументы', '«b» — не JVM-аргумент.')
      : ok({ ...settings, ...patch })),
  }, { state: { ...initialState(), settings, catalog: { packs: [{ key: 'k', name: 'K' }] }, selectedPackKey: 'k' } });
  const refusal = () => t.store.get().packJvmRefusal;
  t.actions.resetPackJvmField('-Da');
  t.actions.setPackJvmField('-Dx=a b');
  await t.actions.savePackJvmArgs('k');
  assert.equal(refusal(), REFUSAL);
  // Edited further, still not saved: the last refusal stays; back at the stored value, it goes.
  t.actions.setPackJvmField('-Dx=a c');
  assert.equal(refusal(), REFUSAL);
  t.actions.setPackJvmField('-Da');
  assert.equal(refusal(), null);
  t.actions.setPackJvmField('-Dx=a b');
  assert.equal(refusal(), null, 'an old refusal does not come back with a new edit');
  await t.actions.savePackJvmArgs('k');
  assert.equal(refusal(), REFUSAL);
  // Another pack, or the stored value changed: the field starts afresh.
  t.actions.resetPackJvmField('');
  assert.equal(refusal(), null);
  t.actions.setPackJvmField('-Dx=a b');
  await t.actions.savePackJvmArgs('k');
  refuse = false;
  t.actions.setPackJvmField('-Dx="a b"');
  await t.actions.savePackJvmArgs('k');
  assert.equal(refusal(), null);
});

test('copying logs and server addresses: the clipboard, the toast and a mark for 1,600 ms', async () => {
  const copied = [];
  const t = setup({}, { clipboard: { writeText: async (text) => copied.push(text) } });
  await t.actions.copyLogs('[a] b');
  await t.actions.copyServerRow('north.vexacraft.example');
  assert.deepEqual(copied, ['[a] b', 'north.vexacraft.example']);
  assert.deepEqual(toasts(t), [['Логи скопированы в буфер обмена', 'info'], ['Адрес north.vexacraft.example скопирован', 'info']]);
  assert.equal(t.store.get().consoleCopied, true);
  assert.equal(t.store.get().serversCopiedAddress, 'north.vexacraft.example');
  for (const timer of t.timers.filter((x) => x.ms === 1600)) timer.fn();
  assert.equal(t.store.get().consoleCopied, null);
  assert.equal(t.store.get().serversCopiedAddress, null);

  // A refused clipboard still marks and reports.
  const refused = setup({});
  await refused.actions.copyLogs('x');
  assert.equal(refused.store.get().consoleCopied, true);
});

test('the drawer: a pack opens the pack view, "Решить" the conflict dialog, both close the drawer', () => {
  const t = setup({}, { state: { ...initialState(), drawerOpen: true, view: 'servers' } });
  t.actions.showPackFromDrawer('k');
  assert.deepEqual([t.store.get().view, t.store.get().selectedPackKey, t.store.get().drawerOpen], ['pack', 'k', false]);
  t.store.set({ drawerOpen: true });
  t.actions.resolveFromDrawer({ key: 'k', installedVersion: null });
  assert.deepEqual(t.store.get().conflictDialog, { packKey: 'k', mode: 'install' });
  assert.equal(t.store.get().drawerOpen, false);
});

test('hiding a crash removes its record', () => {
  const t = setup({}, { state: { ...initialState(), crashes: { a: { packKey: 'a' }, b: { packKey: 'b' } } } });
  t.actions.hideCrash('a');
  assert.deepEqual(Object.keys(t.store.get().crashes), ['b']);
});
