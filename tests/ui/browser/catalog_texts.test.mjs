// The catalogue's failures whose cure is not the connection's, as the player meets them
// against the real test host and the fake GitHub: an address the launcher refuses (nothing
// is sent), a catalogue of a newer format than this launcher reads, an answer too large to
// be a catalogue, and pack descriptions that are broken: each says why and what helps, in
// the library, the cache banner, the add dialog and the settings' sources.
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes, writeSettings } from '../support/page_tools.mjs';
import { RAW, fakesBinary, packJson, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const CATALOG_PATH = 'Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const CATALOG_URL = `https://${RAW}/${CATALOG_PATH}`;
const REFUSED_URL = 'https://example.com/vexa/catalog.json';
const catalogOf = (schemaVersion, repos) =>
  ({ schemaVersion, packs: repos.map((repo) => ({ repo, branch: 'main', path: 'ForLauncher/pack.json' })) });

const SHOWN_CACHE = 'показан кэш, установленные сборки можно запускать.';
const UPDATE = 'Обновите лаунчер: в настройках, раздел «Обновление VexaLauncher», нажмите «Проверить и обновить».';
const ADDRESS = 'Укажите в настройках адрес файла catalog.json на GitHub и нажмите «Сохранить» — каталог загрузится заново.';
const NOT_PACK_JSON = (repo) => `Ошибка описания сборки: Файл https://${RAW}/${repo}/main/ForLauncher/pack.json `
  + 'не соответствует формату pack.json. Причина: ';

// An official pack whose port is out of range, and a saved one cut after Cyrillic text (the
// column an editor shows: letters counted once), under a long address that must wrap.
const BROKEN_OFFICIAL = 'Drevik23/vexa_broken';
const LONG_REPO = 'someone-with-a-rather-long-name/a-pack-repository-whose-name-goes-on-and-on-and-on';
const CUT_AFTER_CYRILLIC = '{"schemaVersion":1,\n"name":"Северные земли" "id":"long"}';

async function openSources(page) {
  await page.getByRole('button', { name: 'Настройки' }).click();
  const card = page.locator('.settings-card', { hasText: 'Источники сборок GitHub' });
  await card.waitFor();
  return card;
}

// The empty library's heading and text once they read `title`.
async function emptyLibrarySays(page, title) {
  const empty = page.locator('.pack-empty');
  await empty.getByRole('heading', { name: title, exact: true }).waitFor({ timeout: 20000 }).catch(async () =>
    assert.fail(`the empty library never read "${title}": ${await empty.innerText().catch(() => '(none)')}`));
  return { text: await empty.locator('p').first().textContent(), reasons: await empty.locator('.pack-empty-reasons li').allTextContents() };
}

const rowStatus = (card, name) => card.locator('.repo-row', { hasText: name }).first().locator('.repo-row-status');

test('the catalogue\'s and the descriptions\' failures say why and what helps', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, world } = await startWorldHost(t, binary, 'vexa-catalog-texts-', async (w) => {
    // Written by hand: the settings screen would not keep an address off GitHub.
    await writeSettings(`${w.dir}/..`, { catalogUrl: REFUSED_URL, customRepos: [] });
    await w.put(RAW, CATALOG_PATH, catalogOf(2, ['Drevik23/vexa_north']));
    await w.pack('Drevik23/vexa_north', { id: 'vexa-north', name: 'Северные земли' });
    await w.pack(BROKEN_OFFICIAL, { id: 'vexa-broken', name: 'Сломанная сборка',
      server: { name: 'Сервер', host: 'play.example', port: 70000 } });
    await w.put(RAW, `${LONG_REPO}/main/ForLauncher/pack.json`, CUT_AFTER_CYRILLIC);
  });
  const pageErrors = [];
  let context = null;
  const openPage = async () => {
    await context?.close();
    const opened = await openWatchedPage(browser, { colorScheme: 'dark' });
    context = opened.context;
    opened.page.on('pageerror', (err) => pageErrors.push(err.message));
    await opened.page.setViewportSize({ width: 1366, height: 768 });
    await opened.page.goto(host.pageUrl);
    await closeLoginDialog(opened.page);
    return opened.page;
  };
  let page = await openPage();
  const retry = () => page.locator('.pack-empty').getByRole('button', { name: 'Повторить', exact: true }).click();

  await t.test('an address the launcher refuses: nothing was sent, another address helps', async () => {
    const said = await emptyLibrarySays(page, 'Адрес каталога не разрешён — каталог сборок не загружен');
    assert.equal(said.text, 'Лаунчер загружает файлы только с разрешённых адресов GitHub, поэтому запрос по этому адресу '
      + `не отправлялся. ${ADDRESS}`);
    const reason = `Запрещённый адрес загрузки: Адрес ${REFUSED_URL} не входит в список разрешённых.`;
    assert.deepEqual(said.reasons, [reason]);
    await shootBothThemes(page, 'catalog-texts-refused');
    const card = await openSources(page);
    assert.equal(await rowStatus(card, 'Официальный каталог').textContent(), `Адрес не разрешён — ${reason}`);
    await shootBothThemes(page, 'catalog-texts-refused-sources', { target: card });
  });

  await t.test('a catalogue newer than this launcher: updating the launcher helps', async () => {
    // The advice taken: the address on GitHub, saved; the catalogue there is of format 2.
    const card = page.locator('.settings-card', { hasText: 'Источники сборок GitHub' });
    await card.locator('#settings-catalog-url').fill(CATALOG_URL);
    await card.getByRole('button', { name: 'Сохранить' }).click();
    const reason = 'Неподдерживаемая версия catalog.json.';
    await page.waitForFunction((w) => document.querySelector('.repo-row-status')?.textContent === w,
      `Нужна новая версия лаунчера — ${reason}`, { timeout: 20000 });
    await shootBothThemes(page, 'catalog-texts-newer-sources', { target: card });
    // With no pack to choose, the library is where a page opened anew starts.
    page = await openPage();
    const said = await emptyLibrarySays(page, 'Каталог сборок новее этого лаунчера');
    assert.equal(said.text, `Каталог записан в более новом формате, чем читает эта версия лаунчера. ${UPDATE}`);
    assert.deepEqual(said.reasons, [reason]);
    await shootBothThemes(page, 'catalog-texts-newer');
  });

  await t.test('an answer too large to be a catalogue: another address helps', async () => {
    await world.put(RAW, CATALOG_PATH, Buffer.alloc(8 * 1024 * 1024 + 1, 0x20));
    await retry();
    const said = await emptyLibrarySays(page, 'Ответ слишком большой — каталог сборок не загружен');
    assert.equal(said.text, 'По адресу каталога пришёл ответ, слишком большой для каталога сборок: похоже, адрес ведёт '
      + `не на файл catalog.json. ${ADDRESS}`);
    assert.deepEqual(said.reasons, ['Слишком большой ответ: Ответ сервера превышает 8388608 байт.']);
    await shootBothThemes(page, 'catalog-texts-too-large');
  });

  await t.test('an official pack whose description is broken is listed with why', async () => {
    await world.put(RAW, CATALOG_PATH, catalogOf(1, ['Drevik23/vexa_north', BROKEN_OFFICIAL]));
    await retry();
    await page.getByText('Мои сборки (1)').waitFor({ timeout: 20000 });
    const card = await openSources(page);
    const status = rowStatus(card, `${BROKEN_OFFICIAL} · ветка main · Официальный каталог`);
    assert.equal(await status.textContent(), `Не загружается — ${NOT_PACK_JSON(BROKEN_OFFICIAL)}`
      + 'поле «server.port»: целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535.');
    // Listed by the official catalogue: not the player's to remove.
    assert.equal(await card.getByRole('button', { name: `Удалить репозиторий ${BROKEN_OFFICIAL}` }).count(), 0);
    await shootBothThemes(page, 'catalog-texts-official-broken-sources', { target: card });
  });

  await t.test('a broken pack.json under a long address: why, wrapped inside the dialog\'s red box', async () => {
    await page.getByRole('button', { name: 'Добавить GitHub' }).click();
    const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
    await dialog.getByLabel('Репозиторий или URL').fill(`https://github.com/${LONG_REPO}`);
    await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
    const error = dialog.getByRole('alert');
    await error.filter({ hasText: 'сохранён, но сборки из него не загрузились' }).waitFor({ timeout: 20000 });
    const reason = `${NOT_PACK_JSON(LONG_REPO)}строка 2, столбец 28: неожиданная строка, ожидалась запятая или «}».`;
    assert.ok((await error.textContent()).includes(reason), await error.textContent());
    const fit = await error.evaluate((box) => {
      const dialogBox = box.closest('[role="dialog"]').getBoundingClientRect();
      const own = box.getBoundingClientRect();
      return { scroll: box.scrollWidth, client: box.clientWidth, right: own.right, dialogRight: dialogBox.right };
    });
    assert.ok(fit.scroll <= fit.client, `the text runs out of its box: ${JSON.stringify(fit)}`);
    assert.ok(fit.right <= fit.dialogRight, `the box runs out of the dialog: ${JSON.stringify(fit)}`);
    await shootBothThemes(page, 'catalog-texts-add-broken', { target: dialog });
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    const card = page.locator('.settings-card', { hasText: 'Источники сборок GitHub' });
    assert.equal(await rowStatus(card, `${LONG_REPO} · ветка main`).textContent(), `Не загружается — ${reason}`);
    await shootBothThemes(page, 'catalog-texts-saved-broken-sources', { target: card });
  });

  await t.test('a newer catalogue over the cache: the cache is shown, updating the launcher helps', async () => {
    // The last load wrote the cache; now nothing loads, and the cache stands in.
    await world.put(RAW, CATALOG_PATH, catalogOf(3, ['Drevik23/vexa_north']));
    await page.getByRole('button', { name: 'Обновить каталог' }).click();
    await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
    const banner = page.locator('.banner', { hasText: 'показан кэш' });
    await banner.waitFor({ timeout: 20000 });
    assert.equal(await banner.locator('.banner-text > div').first().textContent(),
      `Каталог сборок новее этого лаунчера — ${SHOWN_CACHE} ${UPDATE}`);
    await shootBothThemes(page, 'catalog-texts-newer-cached');
  });

  await t.test('no page error', () => assert.deepEqual(pageErrors, []));
});
