// Failures of this computer as the player meets them, against the real test host: no
// network library, and trusted certificates that cannot be read. Each is named, with what
// to do, wherever a request fails.
import test from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { CACHED_NORTH, installedCachedPack, openWithoutCurl, savedAccount } from '../support/cached_pack.mjs';
import { closeLoginDialog, openWatchedPage, seedCatalogCache, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes, widthsSplitting } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';
import { addThroughDialog } from '../support/library_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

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
