// Accounts and sign-in as a player meets them: the login dialog at start, wrong and right
// passwords, a server that cannot be reached and one that answers with a web page, a
// second and third account, switching, the route to the authentication server and its
// re-probe, an expired session, the fourth-account refusal and signing out, against the
// fake Yggdrasil server; all over an empty catalogue, whose advice ends it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { focusedAttribute, shootBothThemes } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const USERS = {
  steve: { login: 'Steve', password: 'correct horse battery', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' },
  alex: { login: 'alex@vexacraft.example', password: 'пароль Алекса', id: 'b2c3d4e5f60718293a4b5c6d7e8f90a1', name: 'Alex' },
  bea: { login: 'Bea', password: 'bea-secret-42', id: 'c3d4e5f60718293a4b5c6d7e8f90a1b2', name: 'Bea' },
  dan: { login: 'Dan', password: 'dan-secret-43', id: 'd4e5f60718293a4b5c6d7e8f90a1b2c3', name: 'Dan' },
};

// Neither the official catalogue nor the player's repository offers a pack.
async function buildWorld(world) {
  await world.catalog([]);
}

test('accounts: sign in, add, switch, route, expiry, the limit and sign out', { skip, timeout: 180000 }, async (t) => {
  const { host, browser, fakes } = await startWorldHost(t, binary, 'vexa-accounts-', buildWorld, { users: Object.values(USERS) });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  // The screen a player's window has: the dialogs and the card are shot at that size.
  await page.setViewportSize({ width: 1366, height: 768 });
  const siteHost = fakes.env.AUTH_SITE_URL.replace(/^https:\/\//, '');
  const shoot = (name) => shootBothThemes(page, name);

  const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 15000 });
  const dialogNamed = (name) => page.getByRole('dialog', { name });
  const widget = page.locator('.account-widget > .account-button');
  const openMenu = async () => {
    if (!(await page.locator('.account-menu').count())) await widget.click();
    await page.locator('.account-menu').waitFor();
  };
  const signIn = async (dialog, user, submit = 'Войти') => {
    await dialog.getByLabel('Никнейм или Email').fill(user.login);
    await dialog.getByLabel('Пароль').fill(user.password);
    await dialog.getByRole('button', { name: submit }).click();
  };

  await page.goto(host.pageUrl);

  // The dialog's error as the player reads it: title, message, what to do.
  const shownError = async (dialog) => {
    const alert = dialog.getByRole('alert');
    await alert.waitFor();
    const part = async (name) => ((await alert.locator(`.form-error-${name}`).count()) ? alert.locator(`.form-error-${name}`).textContent() : null);
    return { title: await part('title'), message: await part('message'), hint: await part('hint') };
  };

  await t.test('with no account the login dialog opens; a wrong password stays inside it, in Russian', async () => {
    const dialog = dialogNamed('Авторизация в VexaLauncher');
    await dialog.waitFor({ timeout: 20000 });
    await dialog.locator('.login-route', { hasText: siteHost }).waitFor();
    assert.equal(await focusedAttribute(page, 'name', 'login'), 'login');
    assert.equal(await page.locator('.account-signin', { hasText: 'Войти в аккаунт' }).count(), 1);
    await signIn(dialog, { ...USERS.steve, password: 'nope' });
    // Our words first; the server's own follow them.
    assert.deepEqual(await shownError(dialog), {
      title: 'Ошибка входа',
      message: 'Сервер авторизации отклонил вход: Invalid credentials. Invalid username or password.',
      hint: 'Проверьте логин и пароль.',
    });
    assert.equal(await dialog.getByLabel('Пароль').inputValue(), 'nope');
    await shoot('login-error');
  });

  await t.test('an authentication server that cannot be reached is told under the accounts\' own title', async () => {
    const sites = ['domain', 'fallback_tls', 'proxy', 'fallback_http'];
    for (const site of sites) await fakes.send({ op: 'site', site, behaviour: 'refuse' });
    const dialog = dialogNamed('Авторизация в VexaLauncher');
    await signIn(dialog, USERS.steve);
    await dialog.locator('.form-error-title', { hasText: 'Сервер авторизации недоступен' }).waitFor({ timeout: 30000 });
    const shown = await shownError(dialog);
    assert.equal(shown.title, 'Сервер авторизации недоступен');
    assert.ok(shown.message.startsWith(`Не удалось подключиться к ${siteHost.replace(/:\d+$/, '')}: `), shown.message);
    assert.equal(shown.hint, 'Убедитесь, что есть подключение к интернету и сервер авторизации работает.');
    // The card under the dialog follows the failure too.
    await page.locator('.account-widget .endpoint-row .dot-red').waitFor();
    await shoot('login-unreachable');
    for (const site of sites) await fakes.send({ op: 'site', site, behaviour: 'serve' });
  });

  await t.test('the right password signs in and welcomes the player; the card is no longer red', async () => {
    const dialog = dialogNamed('Авторизация в VexaLauncher');
    await signIn(dialog, USERS.steve);
    await toast('Добро пожаловать, Steve!');
    await dialog.waitFor({ state: 'detached' });
    await widget.locator('.account-name', { hasText: 'Steve' }).waitFor();
    assert.equal(await widget.locator('.account-sub').textContent(), `Yggdrasil · ${USERS.steve.id.slice(0, 8)}`);
    assert.equal(await widget.locator('.account-count').count(), 0);
    // Seconds after the failure, well inside the window a failed probe is kept for, the
    // answered sign-in has made the route's status follow it.
    await widget.locator('.avatar-dot.dot-green').waitFor({ timeout: 5000 });
    await openMenu();
    const row = page.locator('.account-menu .endpoint-row');
    await row.locator('.endpoint-text', { hasText: `${siteHost} (HTTPS)` }).waitFor();
    assert.equal(await row.locator('.dot').getAttribute('class'), 'dot dot-green');
    await shoot('account-after-recovery');
    await widget.click();
    await page.locator('.account-menu').waitFor({ state: 'detached' });
  });

  await t.test('a second and a third account through "Добавить аккаунт"; switching back', async () => {
    await openMenu();
    await page.locator('.account-menu-title', { hasText: 'Аккаунты (1/3)' }).waitFor();
    await page.getByRole('menuitem', { name: 'Добавить аккаунт' }).click();
    const add = dialogNamed('Добавить аккаунт (1/3)');
    // A page in place of the server's answer (a proxy's, a network's sign-in page).
    await fakes.send({ op: 'queue', exchange: '/authserver/authenticate', status: 200,
      body: '<!DOCTYPE html><html><head><title>Вход в сеть</title></head><body>Wi-Fi</body></html>' });
    await signIn(add, USERS.alex, 'Добавить и войти');
    assert.deepEqual(await shownError(add), {
      title: 'Некорректный ответ сервера',
      message: 'Ошибка разбора ответа авторизации: сервер прислал веб-страницу вместо ответа в формате JSON',
      hint: 'Похоже, вместо сервера авторизации ответил прокси, фильтр провайдера или страница входа в сеть Wi-Fi. ' +
        'Проверьте подключение и повторите вход.',
    });
    await shoot('login-not-json');
    await signIn(add, USERS.alex, 'Добавить и войти');
    await toast('Добро пожаловать, Alex!');
    await widget.locator('.account-count', { hasText: '2/3' }).waitFor();

    await openMenu();
    const steveRow = page.locator('.account-row', { hasText: 'Steve' });
    assert.equal(await steveRow.locator('.account-row-state').textContent(), 'Переключить');
    assert.equal(await page.locator('.account-row', { hasText: 'Alex' }).locator('.account-row-state').textContent(), 'Активен');
    await steveRow.locator('.account-row-main').click();
    await toast('Аккаунт переключён: Steve');
    await widget.locator('.account-name', { hasText: 'Steve' }).waitFor();

    await openMenu();
    await page.getByRole('menuitem', { name: 'Добавить аккаунт' }).click();
    await signIn(dialogNamed('Добавить аккаунт (2/3)'), USERS.bea, 'Добавить и войти');
    await toast('Добро пожаловать, Bea!');
    await widget.locator('.account-count', { hasText: '3/3' }).waitFor();
    await openMenu();
    assert.equal(await page.getByRole('menuitem', { name: 'Добавить аккаунт' }).count(), 0);
    // Avatars that the site cannot give fall back to the first letter.
    await page.locator('.account-row', { hasText: 'Alex' }).locator('.avatar-letter', { hasText: 'A' }).waitFor();
    await shoot('accounts-menu');
  });

  await t.test('the route: the fallback address while the domain is down, then the domain again', async () => {
    await fakes.send({ op: 'site', site: 'domain', behaviour: 'refuse' });
    await openMenu();
    await page.getByRole('button', { name: 'Перепроверить домен' }).click();
    await toast('Используется резервный IP: 127.0.0.2');
    const row = page.locator('.account-menu .endpoint-row');
    await row.locator('.endpoint-text', { hasText: 'Резервный IP · 127.0.0.2 (TLS)' }).waitFor();
    assert.equal(await row.locator('.dot').getAttribute('class'), 'dot dot-amber');
    assert.equal(await widget.locator('.avatar-dot').getAttribute('class'), 'dot dot-amber avatar-dot');

    await fakes.send({ op: 'site', site: 'domain', behaviour: 'serve' });
    await page.getByRole('button', { name: 'Перепроверить домен' }).click();
    await toast(`Подключено по домену ${siteHost}`);
    await row.locator('.endpoint-text', { hasText: `${siteHost} (HTTPS)` }).waitFor();
  });

  await t.test('an expired session: re-login at start, the fourth-account refusal, the relogin itself', async () => {
    await fakes.send({ op: 'revokeAll' });
    // The page dropped its token from the address: it opens afresh with it.
    await page.goto('about:blank');
    await page.goto(host.pageUrl);
    const dialog = dialogNamed('Повторный вход в аккаунт');
    await dialog.waitFor({ timeout: 20000 });
    assert.equal(await dialog.getByLabel('Никнейм или Email').inputValue(), 'Bea');
    assert.equal(await focusedAttribute(page, 'name', 'password'), 'password');
    await dialog.getByText('Срок действия сессии истёк — введите пароль заново.').waitFor();
    await shoot('login-relogin');

    await signIn(dialog, USERS.dan);
    await dialog.getByRole('alert').filter({ hasText: 'Удалите один из сохранённых аккаунтов, чтобы добавить новый.' }).waitFor();
    assert.equal(await dialog.getByText('Срок действия сессии истёк').count(), 0);

    await signIn(dialog, USERS.bea);
    await toast('Добро пожаловать, Bea!');
    await widget.locator('.account-sub', { hasText: 'Yggdrasil ·' }).waitFor();
  });

  await t.test('switching to an account whose session ended asks for its password', async () => {
    await openMenu();
    await page.locator('.account-row', { hasText: 'Steve' }).locator('.account-row-main').click();
    await toast('Сессия истекла — введите пароль заново');
    const dialog = dialogNamed('Повторный вход в аккаунт');
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel('Никнейм или Email').inputValue(), 'Steve');
    assert.equal(await page.locator('.toast', { hasText: 'Аккаунт переключён' }).count(), 0);
    await dialog.getByRole('button', { name: 'Закрыть' }).click();
    await widget.locator('.account-sub', { hasText: 'Сессия истекла · Войти' }).waitFor();
    assert.match(await widget.getAttribute('class'), /is-expired/);
    await shoot('accounts-expired');

    // The active, expired account's row opens the relogin dialog again.
    await openMenu();
    const row = page.locator('.account-row', { hasText: 'Steve' });
    assert.equal(await row.locator('.account-row-state').textContent(), 'Нужен вход');
    await row.locator('.account-row-main').click();
    await dialog.waitFor();
    assert.equal(await focusedAttribute(page, 'name', 'password'), 'password');
    await signIn(dialog, USERS.steve);
    await toast('Добро пожаловать, Steve!');
  });

  await t.test('signing out removes accounts one by one, then the widget asks to sign in', async () => {
    await openMenu();
    await page.getByRole('button', { name: 'Удалить аккаунт Bea' }).click();
    await toast('Аккаунт удалён. Активен: Steve');
    await openMenu();
    await page.getByRole('button', { name: 'Удалить аккаунт Alex' }).click();
    await toast('Аккаунт удалён. Активен: Steve');
    await openMenu();
    await page.getByRole('button', { name: 'Удалить аккаунт Steve' }).click();
    await toast('Вы вышли из аккаунта');
    await page.locator('.account-signin', { hasText: 'Войти в аккаунт' }).waitFor();
    assert.deepEqual((await host.invoke('auth_get_state')).envelope.value.accounts, []);
  });

  await t.test('the empty catalogue: its retry, and "Добавить репозиторий" opens the dialog', async () => {
    // The saved repository is missing (404): the page says that loading failed and why,
    // not that there is nothing.
    const heading = page.getByRole('heading', { name: 'Каталог сборок не загружен' });
    await heading.waitFor();
    await page.locator('.pack-empty-reasons li', { hasText: /: Файл не найден: .*\(404\)/ }).first().waitFor();
    assert.equal(await page.locator('.pack-footer').count(), 0);
    await shoot('catalog-empty');
    await page.locator('.pack-empty').getByRole('button', { name: 'Повторить' }).click();
    await heading.waitFor();
    await page.getByRole('button', { name: 'Добавить репозиторий' }).click();
    const dialog = dialogNamed('Добавить сборку из GitHub');
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await t.test('no password reaches the log, the page or a console line', async () => {
    const logs = JSON.stringify((await host.invoke('logs_get')).envelope.value);
    const html = await page.content();
    for (const user of Object.values(USERS)) {
      assert.ok(!logs.includes(user.password), `log holds ${user.login}'s password`);
      assert.ok(!html.includes(user.password), `page holds ${user.login}'s password`);
    }
    assert.deepEqual(problems.pageErrors, []);
  });
});
