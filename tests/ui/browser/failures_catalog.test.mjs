// The official catalogue's failures as the player meets them, against the real test
// host: each answer GitHub gives, a catalogue cut short or not UTF-8 (every cause with and
// without a cached catalogue: catalogue_causes_*.test.mjs).
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes } from '../support/page_tools.mjs';
import { RAW, fakesBinary, startWorldHost } from '../support/world.mjs';
import { openEmptyLibrary } from '../support/library_tools.mjs';

const binary = testHostBinary();
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const CATALOG_URL = 'https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const OWN_REPO_URL = 'https://raw.githubusercontent.com/Drevik23/vexa_tfg/main/ForLauncher/pack.json';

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
