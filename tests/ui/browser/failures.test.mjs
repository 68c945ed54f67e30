// Failures as the player meets them, against the real test host: the first start without
// a connection, a repository that cannot be loaded (listed with its reason, removable,
// never confirmed), an error that stays with the pack it happened to, and an error card
// that the "all ready" panel does not contradict.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { CACHED_NORTH, installedCachedPack, openWithoutCurl, savedAccount } from '../support/cached_pack.mjs';
import {
  closeLoginDialog, openWatchedPage, seedCatalogCache, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';
import {
  recordToasts, settingsWhere, shootBothThemes, toastLog, waitForToast, widthsSplitting,
} from '../support/page_tools.mjs';
import { RAW, fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const dialogNamed = (page, name) => page.getByRole('dialog', { name });

// Adds a repository through the sidebar's dialog; answers the dialog.
async function addThroughDialog(page, repo) {
  await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
  const dialog = dialogNamed(page, 'Добавить сборку из GitHub');
  await dialog.getByLabel('Репозиторий или URL').fill(repo);
  await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
  return dialog;
}

async function openSources(page) {
  await page.getByRole('button', { name: 'Настройки' }).click();
  const card = page.locator('.settings-card', { hasText: 'Источники сборок GitHub' });
  await card.waitFor();
  return card;
}

test('the first start without a connection says that GitHub could not be reached', { skip, timeout: 120000 }, async (t) => {
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-offline-', {
    // A first start: nothing cached, nothing installed.
    prepare: (home) => rm(join(home, 'VexaLauncher', 'cache'), { recursive: true, force: true }),
  });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);

  await t.test('the empty library names the failure and what to do', async () => {
    const empty = page.locator('.pack-empty');
    await empty.getByRole('heading', { name: 'GitHub недоступен — каталог сборок не загружен' }).waitFor({ timeout: 20000 });
    assert.equal(await page.getByRole('heading', { name: 'Каталог сборок пуст' }).count(), 0);
    assert.match(await empty.locator('p').textContent(), /Проверьте подключение к интернету.*«Повторить»/);
    // The hint's button is there.
    await empty.getByRole('button', { name: 'Повторить', exact: true }).waitFor();
    const reasons = await empty.locator('.pack-empty-reasons li').allTextContents();
    assert.ok(reasons.length >= 1, JSON.stringify(reasons));
    assert.match(reasons[0], /raw\.githubusercontent\.com/);
    // The network library's own English stays in the log.
    for (const reason of reasons) {
      assert.match(reason, /Не удалось подключиться к raw\.githubusercontent\.com: сервер отклонил подключение$/);
    }
    await shootBothThemes(page, 'catalog-offline-first-start');
    await empty.getByRole('button', { name: 'Повторить', exact: true }).click();
    await empty.getByRole('heading', { name: 'GitHub недоступен — каталог сборок не загружен' }).waitFor();
  });

  await t.test('a repository added offline is saved but not confirmed; the settings list it with its reason', async () => {
    const dialog = await addThroughDialog(page, 'someone/later-pack');
    const error = dialog.getByRole('alert');
    await error.filter({ hasText: 'Репозиторий someone/later-pack сохранён, но сборки из него не загрузились.' }).waitFor({ timeout: 20000 });
    assert.match(await error.textContent(), /Сервер недоступен: /);
    assert.ok(!(await toastLog(page)).some((x) => x.includes('добавлен')), JSON.stringify(await toastLog(page)));
    await shootBothThemes(page, 'add-repo-offline', { target: dialog });
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    await dialog.waitFor({ state: 'detached' });

    const card = await openSources(page);
    const row = card.locator('.repo-row', { hasText: 'someone/later-pack · ветка main' });
    assert.match(await row.locator('.repo-row-status').textContent(), /^Не загружается — Сервер недоступен: /);
    await row.getByRole('button', { name: 'Удалить репозиторий someone/later-pack' }).click();
    await waitForToast(page, 'Репозиторий someone/later-pack удалён');
    await row.waitFor({ state: 'detached' });
    await settingsWhere(dataHome, (s) => s.customRepos.every((r) => r.repo !== 'someone/later-pack'), 'the repository removed');
  });

  await t.test('no page error', () => assert.deepEqual(problems.pageErrors, []));
});

const CATALOG_URL = 'https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const OWN_REPO_URL = 'https://raw.githubusercontent.com/Drevik23/vexa_tfg/main/ForLauncher/pack.json';

// The page at 1366×768 once the library has come up empty with "Каталог сборок не читается".
async function openEmptyLibrary(browser, host) {
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  const empty = page.locator('.pack-empty');
  await empty.getByRole('heading', { name: 'Каталог сборок не читается', exact: true }).waitFor({ timeout: 20000 });
  return { page, problems, empty };
}

test('each answer GitHub gives has its own hint: a rate limit, a server error, a missing file', { skip: worldSkip, timeout: 120000 }, async (t) => {
  // The catalogue is published, but GitHub answers every request for it as each case says.
  const { host, browser, fakes } = await startWorldHost(t, binary, 'vexa-answered-', (world) => world.catalog([]));
  const zone = 'Europe/Moscow';
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark', timezoneId: zone });
  await page.setViewportSize({ width: 1366, height: 768 });
  const empty = page.locator('.pack-empty');
  const hint = empty.locator('p');
  // The rate limit says until when: the catalogue's answer by the clock, the repository's
  // by a count of seconds (sooner). The hint tells the later end in the player's zone.
  const limitEnd = Math.ceil(Date.now() / 60000) * 60000 + 30 * 60000;
  const dayOf = (ms) => new Intl.DateTimeFormat('ru-RU', { timeZone: zone, dateStyle: 'short' }).format(ms);
  const clock = new Intl.DateTimeFormat('ru-RU', { timeZone: zone, hour: '2-digit', minute: '2-digit' }).format(limitEnd);
  const when = `${dayOf(limitEnd) === dayOf(Date.now()) ? '' : 'завтра '}около\u00a0${clock}`;
  const limited = { [CATALOG_URL]: { 'Retry-After': new Date(limitEnd).toUTCString() }, [OWN_REPO_URL]: { 'Retry-After': '60' } };
  // Each status with the title of its error, the notice's hint and the answers' headers.
  const cases = [
    [429, 'Превышен лимит запросов',
      `GitHub временно ограничил число запросов. Лимит снимется ${when} — подождите до этого времени и нажмите «Повторить».`,
      'catalog-rate-limited', limited],
    [503, 'Ошибка сервера',
      'На стороне GitHub сбой: сервер ответил ошибкой. Повторите попытку позже — нажмите «Повторить» через несколько минут.',
      'catalog-server-error', {}],
    [404, 'Файл не найден',
      'Источники сборок ответили ошибкой. Проверьте адрес каталога и подключённые репозитории в настройках и нажмите «Повторить».',
      'catalog-not-found', {}],
  ];
  for (const [i, [status, title, text, shot, headers]] of cases.entries()) {
    for (const url of [CATALOG_URL, OWN_REPO_URL]) await fakes.send({ op: 'answer', url, status, headers: headers[url] ?? {} });
    if (i === 0) {
      await page.goto(host.pageUrl);
      await closeLoginDialog(page);
    } else {
      await empty.getByRole('button', { name: 'Повторить', exact: true }).click();
    }
    await page.waitForFunction((w) => document.querySelector('.pack-empty p')?.textContent === w, text, { timeout: 20000 })
      .catch(async () => assert.fail(`HTTP ${status}: ${await hint.textContent()}`));
    await empty.getByRole('heading', { name: 'Каталог сборок не загружен', exact: true }).waitFor();
    const reasons = await empty.locator('.pack-empty-reasons li').allTextContents();
    assert.equal(reasons.length, 2, JSON.stringify(reasons));
    assert.match(reasons[0], new RegExp(`^${title}: .*raw\\.githubusercontent\\.com`));
    assert.match(reasons[1], new RegExp(`^Drevik23/vexa_tfg: ${title}: `));
    await shootBothThemes(page, shot);
  }
  assert.deepEqual(problems.pageErrors, []);
});

test('without the network library, the empty library and the add dialog name it, not the connection', { skip, timeout: 120000 }, async (t) => {
  // A first start: nothing cached, nothing installed.
  const { page, problems } = await openWithoutCurl(t, 'vexa-no-curl-',
    (home) => rm(join(home, 'VexaLauncher', 'cache'), { recursive: true, force: true }));
  await closeLoginDialog(page);
  const empty = page.locator('.pack-empty');
  await empty.getByRole('heading', { name: 'Нет сетевой библиотеки libcurl — каталог сборок не загружен' })
    .waitFor({ timeout: 20000 });
  assert.equal(await empty.locator('p').textContent(),
    'Без библиотеки libcurl нет доступа к сети, а сохранённого списка сборок ещё нет. Установите пакет libcurl4 или '
      + 'переустановите лаунчер, затем перезапустите его: библиотека подключается только при запуске.');
  const reasons = await empty.locator('.pack-empty-reasons li').allTextContents();
  assert.ok(reasons.length >= 1, JSON.stringify(reasons));
  for (const reason of reasons) {
    assert.match(reason, /Нет сетевой библиотеки: Не удалось открыть библиотеку libcurl\.so\.4: без неё лаунчер не может обращаться к сети\.$/);
  }
  await shootBothThemes(page, 'catalog-no-network-library');

  const dialog = await addThroughDialog(page, 'someone/later-pack');
  const error = dialog.getByRole('alert');
  await error.filter({ hasText: 'Репозиторий someone/later-pack сохранён, но сборки из него не загрузились.' }).waitFor({ timeout: 20000 });
  const lines = (await error.innerText()).split('\n');
  assert.equal(lines.at(-1), 'Установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его — сборки из '
    + 'репозитория загрузятся после перезапуска.');
  assert.doesNotMatch(await dialog.innerText(), /интернет|VPN|прокси/);
  await shootBothThemes(page, 'add-repo-no-network-library', { target: dialog });
  assert.deepEqual(problems.pageErrors, []);
});

test('without the network library, a cached catalogue, sign-in, Play and the route all name it and the restart', { skip, timeout: 150000 }, async (t) => {
  const { host, page, problems } = await openWithoutCurl(t, 'vexa-no-curl-cached-', async (home) => {
    await installedCachedPack(home);
    await savedAccount(home);
  });
  await page.locator('.pack-header-name', { hasText: CACHED_NORTH.name }).waitFor({ timeout: 20000 });
  const menuButton = page.locator('.account-widget > .account-button');
  const closeMenu = async () => {
    if ((await menuButton.getAttribute('aria-expanded')) === 'true') await menuButton.click();
  };
  // Each place: what the player reads there, and what the screenshot shows.
  const places = [
    ['the cache banner', 'cache-banner-no-network-library', async () => {
      const banner = page.locator('.banner', { hasText: 'показан кэш' });
      await banner.waitFor({ timeout: 20000 });
      return { text: await banner.innerText() };
    }],
    ['the route in the account menu', 'account-route-no-network-library', async () => {
      await page.locator('.account-widget .dot-red').first().waitFor({ timeout: 20000 });
      await menuButton.click();
      const row = page.locator('.account-menu .endpoint-row');
      await row.waitFor();
      return { text: await row.locator('.endpoint-text').textContent(), target: page.locator('.sidebar') };
    }],
    ['sign-in', 'login-no-network-library', async () => {
      await page.getByRole('menuitem', { name: 'Добавить аккаунт' }).click();
      const dialog = page.getByRole('dialog', { name: 'Добавить аккаунт (1/3)' });
      await dialog.getByLabel('Никнейм или Email').fill('alex');
      await dialog.getByLabel('Пароль').fill('secret');
      await dialog.getByRole('button', { name: 'Добавить и войти' }).click();
      const alert = dialog.getByRole('alert');
      await alert.waitFor({ timeout: 20000 });
      return { text: await alert.innerText(), target: dialog };
    }],
    ['Play', 'play-no-network-library', async () => {
      const dialog = page.getByRole('dialog', { name: 'Добавить аккаунт (1/3)' });
      await dialog.getByRole('button', { name: 'Закрыть' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.locator('.pack-footer').getByRole('button', { name: 'Играть' }).click();
      const card = page.locator('.pack-body .error-card');
      await card.waitFor({ timeout: 30000 });
      return { text: await card.innerText() };
    }],
  ];
  for (const [place, shot, read] of places) {
    const { text, target = null } = await read();
    assert.match(text, /libcurl/, place);
    assert.match(text, /перезапустите (лаунчер|его)/, place);
    // Said once or twice, not three times over.
    assert.ok((text.match(/лаунчер/g) ?? []).length <= 2, `${place}: ${text}`);
    assert.doesNotMatch(text, /GitHub недоступен|автономно|интернет|VPN|прокси|Сервер авторизации недоступен|незащищ/, place);
    await shootBothThemes(page, shot, { target });
  }
  await closeMenu();
  // The code the page and the services branch on is the missing library's.
  assert.equal((await host.invoke('auth_login', { login: 'alex', password: 'secret' })).envelope.error.code, 'library-missing');
  assert.equal((await host.invoke('pack_play', { packKey: CACHED_NORTH.key })).envelope.error.code, 'library-missing');
  assert.equal((await host.invoke('auth_get_endpoint_status')).envelope.value.lastErrorKind, 'library-missing');
  assert.deepEqual(problems.pageErrors, []);
});

test('a computer whose trusted certificates cannot be read: the library and sign-in name that file', { skip: worldSkip, timeout: 120000 }, async (t) => {
  // The catalogue is there; this computer cannot check its certificate. The authentication
  // server answers only over plain HTTP (its fallback address), which gets no password.
  const { host, browser, dataHome } = await startWorldHost(t, binary, 'vexa-no-trust-store-', (world) => world.catalog([]),
    { hostArgs: (home) => ['--ca-file', join(home, 'no-such-bundle.pem')] });
  const bundle = join(dataHome, 'no-such-bundle.pem');
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  // The package's name is one word wherever the advice stands.
  const keptWhole = async (locator, place) => assert.deepEqual(await widthsSplitting(locator, 'ca-certificates'), [], place);

  const login = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
  await login.waitFor({ timeout: 20000 });
  await login.getByLabel('Никнейм или Email').fill('alex');
  await login.getByLabel('Пароль').fill('secret');
  await login.getByRole('button', { name: 'Войти' }).click();
  const alert = login.getByRole('alert');
  await alert.waitFor({ timeout: 30000 });
  assert.equal(await alert.locator('.form-error-title').textContent(), 'Не читается файл сертификатов');
  assert.match(await alert.innerText(), /ca-certificates/);
  assert.ok((await alert.innerText()).includes(`проверьте файл ${bundle}`), await alert.innerText());
  assert.doesNotMatch(await alert.innerText(), /незащищ|Повторите попытку позже/);
  // Plain HTTP answered, but no route is in use: the line above names none.
  assert.doesNotMatch(await login.locator('.login-route').textContent(), /Резервный IP/);
  await keptWhole(alert.locator('.form-error-hint'), 'sign-in');
  await shootBothThemes(page, 'login-no-trust-store', { target: login });
  await login.getByRole('button', { name: 'Закрыть' }).click();
  await login.waitFor({ state: 'detached' });

  const empty = page.locator('.pack-empty');
  await empty.getByRole('heading', { name: 'Не читается файл сертификатов — каталог сборок не загружен' })
    .waitFor({ timeout: 20000 });
  const hint = await empty.locator('p').textContent();
  assert.match(hint, /ca-certificates/);
  assert.ok(hint.includes(`проверьте файл ${bundle} и нажмите «Повторить»`), hint);
  assert.doesNotMatch(hint, /интернет|VPN|прокси/);
  await keptWhole(empty.locator('p'), 'the empty library');
  await keptWhole(empty.locator('.pack-empty-reasons li').first(), 'the reasons');
  await shootBothThemes(page, 'catalog-no-trust-store');

  // The sidebar's route names the file too, not the plain-HTTP fallback the game would
  // not take.
  const route = page.locator('.account-widget .endpoint-row .endpoint-text');
  assert.equal(await route.textContent(), 'Не читается файл сертификатов этого компьютера');
  await shootBothThemes(page, 'route-no-trust-store', { target: page.locator('.sidebar') });

  // Added now, a repository loads nothing either: what to mend is the file, what may be
  // removed is the repository.
  const dialog = await addThroughDialog(page, 'someone/later-pack');
  const error = dialog.getByRole('alert');
  await error.filter({ hasText: 'Репозиторий someone/later-pack сохранён, но сборки из него не загрузились.' }).waitFor({ timeout: 20000 });
  assert.equal((await error.innerText()).split('\n').at(-1), `Переустановите системный пакет ca-certificates или проверьте файл ${bundle} `
    + 'и нажмите «Добавить сборку» ещё раз — или удалите репозиторий в настройках, раздел «Источники сборок GitHub».');
  await keptWhole(error, 'the add dialog');
  await shootBothThemes(page, 'add-repo-no-trust-store', { target: dialog });
  await dialog.getByRole('button', { name: 'Отмена' }).click();
  await dialog.waitFor({ state: 'detached' });

  // With a catalogue saved from before, the banner over it says the same.
  await seedCatalogCache(dataHome);
  await empty.getByRole('button', { name: 'Повторить', exact: true }).click();
  const banner = page.locator('.banner', { hasText: 'показан кэш' });
  await banner.waitFor({ timeout: 20000 });
  assert.equal(await banner.locator('.banner-text').innerText(), 'Файл доверенных сертификатов этого компьютера не читается — '
    + `показан кэш. Переустановите системный пакет ca-certificates или проверьте файл ${bundle} и нажмите «Повторить».`);
  await keptWhole(banner.locator('.banner-text'), 'the cache banner');
  await shootBothThemes(page, 'cache-banner-no-trust-store');
  assert.deepEqual(problems.pageErrors, []);
});

const NORTH = 'Drevik23/vexa_north';
const SKY = 'Drevik23/skyblock';
const STEVE = { login: 'Steve', password: 'correct horse battery', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' };
const keys = {};

async function buildWorld(world) {
  await world.catalog([NORTH, SKY]);
  keys.north = await world.pack(NORTH, { id: 'vexa-north', name: 'Северные земли', loader: { type: 'vanilla' } });
  // Offered at 1.1 with no manifest published: its update fails.
  keys.sky = await world.pack(SKY, { id: 'skyblock', name: 'Небесный остров', version: '1.1', loader: { type: 'vanilla' } });
  // The player's own repository (every new installation starts with it) offers nothing.
}

// The skyblock pack looks installed at 1.0, so the catalogue offers it an update.
async function installedSkyblock(home) {
  const service = join(home, 'VexaLauncher', 'gamedata', 'instances', keys.sky, '.vexalauncher');
  await mkdir(service, { recursive: true });
  await writeFile(join(service, 'state.json'), JSON.stringify({ schemaVersion: 1, packId: 'skyblock', version: '1.0', updatedAt: '2024-01-01T00:00:00Z', files: {} }));
}

test('a failing repository, errors that belong to their pack, and no "all ready" beside an error', { skip: worldSkip, timeout: 180000 }, async (t) => {
  const { host, browser, dataHome } = await startWorldHost(t, binary, 'vexa-failures-', async (world) => {
    await buildWorld(world);
    await installedSkyblock(join(world.dir, '..'));
  }, { users: [STEVE] });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  const login = dialogNamed(page, 'Авторизация в VexaLauncher');
  await login.waitFor({ timeout: 20000 });
  await login.getByLabel('Никнейм или Email').fill(STEVE.login);
  await login.getByLabel('Пароль').fill(STEVE.password);
  await login.getByRole('button', { name: 'Войти' }).click();
  await login.waitFor({ state: 'detached' });
  await page.getByText('Мои сборки (2)').waitFor({ timeout: 20000 });
  const northEntry = page.locator('.library-entry', { hasText: 'Северные земли' });
  const skyEntry = page.locator('.library-entry', { hasText: 'Небесный остров' });
  const errorCard = page.locator('.pack-body .error-card');

  await t.test('a repository that does not exist: not confirmed, listed with its reason, removed', async () => {
    const dialog = await addThroughDialog(page, 'https://github.com/someone/no-such-pack');
    const error = dialog.getByRole('alert');
    await error.filter({ hasText: 'Репозиторий someone/no-such-pack сохранён, но сборки из него не загрузились.' }).waitFor({ timeout: 20000 });
    const text = await error.textContent();
    assert.match(text, /Файл не найден: .*\(404\)/);
    assert.match(text, /удалите его в настройках, раздел «Источники сборок GitHub»/);
    await shootBothThemes(page, 'add-repo-failed', { target: dialog });
    // The dialog stays open with what was typed.
    assert.equal(await dialog.getByLabel('Репозиторий или URL').inputValue(), 'https://github.com/someone/no-such-pack');
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    assert.ok(!(await toastLog(page)).some((x) => x.includes('добавлен')), JSON.stringify(await toastLog(page)));

    const card = await openSources(page);
    const row = card.locator('.repo-row', { hasText: 'someone/no-such-pack · ветка main' });
    assert.match(await row.locator('.repo-row-status').textContent(), /^Не загружается — Файл не найден: /);
    // The official packs keep their rows, without a remove button.
    await card.locator('.repo-row', { hasText: 'Северные земли' }).waitFor();
    assert.equal(await card.getByRole('button', { name: /^Удалить репозиторий Drevik23\/vexa_north/ }).count(), 0);
    await shootBothThemes(page, 'sources-failed', { target: card });
    await row.getByRole('button', { name: 'Удалить репозиторий someone/no-such-pack' }).click();
    await waitForToast(page, 'Репозиторий someone/no-such-pack удалён');
    await row.waitFor({ state: 'detached' });
    await settingsWhere(dataHome, (s) => s.customRepos.every((r) => r.repo !== 'someone/no-such-pack'), 'the repository removed');
  });

  await t.test('an update started from the drawer fails on its own pack, not on the one shown', async () => {
    await northEntry.click();
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    await page.getByRole('button', { name: /^Загрузки/ }).click();
    const drawer = page.locator('.drawer-layer.is-open');
    const row = drawer.locator('.drawer-row', { hasText: 'Небесный остров' });
    await row.getByRole('button', { name: 'Обновить' }).click();
    await skyEntry.locator('.entry-status', { hasText: 'Ошибка' }).waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'Закрыть панель загрузок' }).click();
    await page.waitForFunction(() => !document.querySelector('.drawer-layer.is-open'));
    assert.equal(await errorCard.count(), 0, 'the pack shown has no error of its own');
    await skyEntry.click();
    await page.locator('.pack-header-name', { hasText: 'Небесный остров' }).waitFor();
    await errorCard.waitFor();
    assert.equal(await errorCard.getAttribute('role'), 'alert');
    await errorCard.getByRole('button', { name: 'Повторить' }).waitFor();
    // Back on the other pack, still nothing.
    await northEntry.click();
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    assert.equal(await errorCard.count(), 0);
  });

  await t.test('while an error card shows, the green "all ready" panel does not', async () => {
    const ready = page.locator('.preflight-ready', { hasText: 'Всё готово к запуску' });
    await ready.waitFor();
    await host.invoke('__test_emit', { event: 'pack:state', packKey: keys.north, sample: 'error' });
    await errorCard.filter({ hasText: 'Не удалось скачать файл' }).waitFor();
    await ready.waitFor({ state: 'detached' });
    await shootBothThemes(page, 'pack-error-no-ready');
    await host.invoke('__test_emit', { event: 'pack:state', packKey: keys.north, sample: 'ready' });
    await errorCard.waitFor({ state: 'detached' });
    await ready.waitFor();
  });

  await t.test('a game that could not be started says so with what to check', async () => {
    await host.invoke('__test_emit', { event: 'pack:state', packKey: keys.north, sample: 'launch-failed' });
    const card = errorCard.filter({ hasText: 'Не удалось запустить Minecraft' });
    await card.waitFor();
    await card.getByText('Ошибка запуска процесса Java: Resource temporarily unavailable').waitFor();
    await card.getByText('Проверьте выбранную версию Java и свободный объём оперативной памяти.').waitFor();
    await card.getByRole('button', { name: 'Повторить' }).waitFor();
    const size = page.viewportSize();
    await page.setViewportSize({ width: 1366, height: 768 });
    await shootBothThemes(page, 'pack-launch-failed', { toasts: false });
    await page.setViewportSize(size);
    await host.invoke('__test_emit', { event: 'pack:state', packKey: keys.north, sample: 'ready' });
    await errorCard.waitFor({ state: 'detached' });
  });

  await t.test('no page error', () => assert.deepEqual(problems.pageErrors, []));
});

test('a catalogue cut short says where and what in Russian', { skip: worldSkip, timeout: 120000 }, async (t) => {
  // The catalogue arrives, but its end is missing (a publish cut short, a hand edit). The
  // column is the one an editor shows on that line, Cyrillic letters counted once. The
  // saved repository's older index gives its pack no loader: the player reads what is
  // missing, not the name of a type.
  const cut = '{"schemaVersion":1,\n"name":"Каталог сообщества","packs":[{"repo":"Drevik23/vexa_north"}';
  const { host, browser } = await startWorldHost(t, binary, 'vexa-cut-', async (world) => {
    await world.put(RAW, 'Drevik23/Vexa_Launcher/main/catalog/catalog.json', cut);
    await world.put(RAW, 'Drevik23/vexa_tfg/main/launcher-index.json', {
      modpacks: [{ id: 'tfg', name: 'TerraFirmaGreg', version: '1.0', minecraftVersion: '1.20.1', loader: null,
        manifestUrl: 'https://github.com/Drevik23/vexa_tfg/releases/download/1.0/manifest.json' }],
    });
  });
  const { page, problems, empty } = await openEmptyLibrary(browser, host);
  const reasons = await empty.locator('.pack-empty-reasons li').allTextContents();
  assert.deepEqual(reasons, [
    'Некорректный каталог сборок: строка 2, столбец 68: неожиданный конец текста, ожидалась запятая или «]»',
    'Drevik23/vexa_tfg: Ошибка индекса сборки: поле «modpacks[0].loader»: ожидается объект (описание загрузчика), а не null',
  ]);
  for (const reason of reasons) assert.doesNotMatch(reason, /parse error|syntax|expected|unexpected|invalid|struct|enum/);
  await shootBothThemes(page, 'catalog-cut-short');
  assert.deepEqual(problems.pageErrors, []);
});

test('a catalogue that is not UTF-8 text is named as the catalogue', { skip: worldSkip, timeout: 120000 }, async (t) => {
  // Saved in a legacy encoding: "Каталог" in Windows-1251 is no UTF-8. The author reads
  // where their editor shows it, and what to do.
  const legacy = Buffer.concat([Buffer.from('{"schemaVersion":1,\n"name":"'), Buffer.from([0xca, 0xe0, 0xf2]),
    Buffer.from('","packs":[]}')]);
  const { host, browser } = await startWorldHost(t, binary, 'vexa-legacy-', (world) =>
    world.put(RAW, 'Drevik23/Vexa_Launcher/main/catalog/catalog.json', legacy));
  const { page, problems, empty } = await openEmptyLibrary(browser, host);
  const reasons = await empty.locator('.pack-empty-reasons li').allTextContents();
  assert.equal(reasons[0], 'Некорректный каталог сборок: строка 2, столбец 9: недопустимая последовательность UTF-8; '
    + 'сохраните файл в кодировке UTF-8');
  await shootBothThemes(page, 'catalog-not-utf8');
  assert.deepEqual(problems.pageErrors, []);
});

// The official catalogue by cause: GitHub out of reach, or serving a file that is missing,
// cut short, of the wrong type or in a legacy encoding. Each with and without a cached
// catalogue: what the library shows and the catalogue's row in the settings. The reason is
// the one the host answers, whatever the reader's words.
const CATALOG_PATH = 'Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const OFFLINE_BANNER = 'GitHub недоступен — показан кэш. Установленные сборки можно запускать автономно.';
const CATALOG_CAUSES = [
  // [cause, what GitHub serves (undefined: no answer at all; null: no file), the empty
  //  library's heading, the start of the cache banner, the row's first word]
  ['refused', undefined, 'GitHub недоступен — каталог сборок не загружен', OFFLINE_BANNER, 'Не загружается'],
  ['404', null, 'Каталог сборок не загружен', 'Каталог сборок не загружен — показан кэш', 'Не загружается'],
  ['cut-short', '{"schemaVersion":1,\n"packs":[{"repo":"Drevik23/vexa_north"}', 'Каталог сборок не читается',
    'Каталог сборок не читается — показан кэш', 'Не читается'],
  ['wrong-type', '{"schemaVersion":1,"packs":"Drevik23/vexa_north"}', 'Каталог сборок не читается',
    'Каталог сборок не читается — показан кэш', 'Не читается'],
  ['not-utf8', Buffer.concat([Buffer.from('{"schemaVersion":1,"name":"'), Buffer.from([0xca, 0xe0, 0xf2]),
    Buffer.from('","packs":[]}')]), 'Каталог сборок не читается', 'Каталог сборок не читается — показан кэш', 'Не читается'],
];

test('the official catalogue\'s failure is named by its cause, with and without a cache, in the library and the settings', { skip: worldSkip, timeout: 300000 }, async (t) => {
  for (const cache of [false, true]) {
    const prepare = (home) => (cache ? seedCatalogCache(home) : rm(join(home, 'VexaLauncher', 'cache'), { recursive: true, force: true }));
    // Refused: every request goes to a closed port. The others: the fake GitHub serves
    // the file as the cause has it, read anew at each request.
    const offline = await startOfflineHostAndBrowser(t, binary, 'vexa-catalog-refused-', { prepare });
    let world = null;
    for (const [cause, served, heading, banner, rowWord] of CATALOG_CAUSES) {
      const name = `${cause}, ${cache ? 'with' : 'without'} a cache`;
      let { host, browser } = offline;
      if (served !== undefined) {
        world ??= await startWorldHost(t, binary, 'vexa-catalog-served-', async (w) => {
          // The fakes serve the hosts whose folders are there when they start.
          await mkdir(join(w.dir, RAW), { recursive: true });
          if (cache) await seedCatalogCache(join(w.dir, '..'));
        });
        ({ host, browser } = world);
        const file = join(world.world.dir, RAW, CATALOG_PATH);
        if (served === null) await rm(file, { force: true });
        else await world.world.put(RAW, CATALOG_PATH, served);
      }
      const answered = (await host.invoke('catalog_load')).envelope.value;
      assert.equal(answered.fromCache, cache, name);
      const reason = answered.catalogError;
      const { context, page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
      await page.setViewportSize({ width: 1366, height: 768 });
      await page.goto(host.pageUrl);
      await closeLoginDialog(page);
      if (cache) {
        const shown = page.locator('.banner', { hasText: 'показан кэш' });
        await shown.waitFor({ timeout: 20000 });
        const text = await shown.innerText();
        assert.ok(text.startsWith(banner), `${name}: ${text}`);
        if (cause === 'refused') assert.equal(await shown.locator('.banner-text').innerText(), OFFLINE_BANNER, name);
        else assert.ok(text.includes(reason), `${name}: ${text}`);
      } else {
        const empty = page.locator('.pack-empty');
        await empty.getByRole('heading', { name: heading, exact: true }).waitFor({ timeout: 20000 });
        assert.equal(await empty.locator('.pack-empty-reasons li').first().textContent(), reason, name);
      }
      await shootBothThemes(page, `catalog-${cause}-${cache ? 'cached' : 'uncached'}`);
      const card = await openSources(page);
      const row = card.locator('.repo-row', { hasText: 'Официальный каталог' }).first();
      assert.equal(await row.locator('.repo-row-status').textContent(), `${rowWord} — ${reason}`, name);
      if (cause !== 'refused') await shootBothThemes(page, `sources-catalog-${cause}-${cache ? 'cached' : 'uncached'}`, { target: card });
      assert.deepEqual(problems.pageErrors, [], name);
      await context.close();
    }
  }
});
