// The launch check on the pack's overview, against the real test host: a failure of this
// computer that stops every start is a row of its own and nothing reads as ready; a
// chosen Java is judged by its own check, nothing is ready while that check runs, and a
// file that cannot run is a start that will not work, not a version to change: it says
// why, whether or not the machine's Java list ever comes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { NO_LIBRARY_REPORT, noTrustStoreReport } from '../../../ui/src/lib/catalog.js';
import { CACHED_NORTH, installedCachedPack, openWithoutCurl, savedAccount } from '../support/cached_pack.mjs';
import {
  closeLoginDialog, openWatchedPage, seedCatalogCache, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';
import { shootBothThemes, widthsSplitting } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const launchCheck = (page) => page.getByRole('region', { name: 'Проверка перед запуском' });
const javaRow = (page) => launchCheck(page).locator('.preflight-row', { hasText: 'Java:' });

async function showPack(page) {
  await page.locator('.pack-header-name', { hasText: CACHED_NORTH.name }).waitFor({ timeout: 20000 });
  return page.locator('.pack-header-name').textContent();
}

// The certificates cannot be read and the authentication server answers only over plain
// HTTP (its fallback address): the game would get no secure route for its token.
async function openWithoutTrustStore(t) {
  const { host, browser } = await startWorldHost(t, binary, 'vexa-launch-no-trust-', async (world) => {
    await world.catalog([]);
    const home = join(world.dir, '..');
    await seedCatalogCache(home);
    await installedCachedPack(home);
    await savedAccount(home);
  }, { hostArgs: (home) => ['--ca-file', join(home, 'no-such-bundle.pem')] });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  return { host, page, problems };
}

test('a failure of this computer that stops every start is a row of the launch check, and nothing is ready', { skip: worldSkip, timeout: 240000 }, async (t) => {
  // Each: the row's report (from the route's status: the certificate file it names), how
  // the host is opened, the route's status the page reads, and the title of Play's failure.
  const cases = [
    ['without the network library', 'preflight-no-network-library', () => NO_LIBRARY_REPORT,
      () => openWithoutCurl(t, 'vexa-launch-no-curl-', async (home) => {
        await installedCachedPack(home);
        await savedAccount(home);
      }),
      { mode: 'domain', lastErrorKind: 'library-missing' }, 'Нет сетевой библиотеки'],
    ['with the certificates unreadable', 'preflight-no-trust-store', (status) => noTrustStoreReport(status.trustStoreFile),
      () => openWithoutTrustStore(t),
      { mode: 'direct-ip-http', lastErrorKind: 'trust-store' }, 'Не читается файл сертификатов'],
  ];
  for (const [name, shot, reportOf, open, route, playFailure] of cases) {
    await t.test(name, async () => {
      const { host, page, problems } = await open();
      const packName = await showPack(page);
      const { value } = (await host.invoke('auth_get_endpoint_status')).envelope;
      assert.deepEqual({ mode: value.mode, lastErrorKind: value.lastErrorKind }, route);
      const report = reportOf(value);

      const row = launchCheck(page).locator('.preflight-row', { hasText: report });
      await row.waitFor({ timeout: 20000 });
      assert.equal(await row.locator('.preflight-row-text').textContent(), report);
      // A package named in the advice stays one word at every width.
      assert.deepEqual(await widthsSplitting(row.locator('.preflight-row-text'), 'ca-certificates'), []);
      assert.equal(await row.locator('.badge-danger').textContent(), 'Игра не запустится');
      assert.equal(await launchCheck(page).locator('.preflight-title').textContent(), `Запуск «${packName}» сейчас не сработает`);
      assert.equal(await launchCheck(page).locator('.preflight-head .muted').textContent(),
        'Причина — в этом компьютере: пока она не устранена, не запустится ни одна сборка.');
      assert.equal(await page.locator('.preflight-ready').count(), 0, 'no "all ready" beside it');
      await shootBothThemes(page, shot);
      // What the row says is what Play meets.
      const played = (await host.invoke('pack_play', { packKey: CACHED_NORTH.key })).envelope;
      assert.equal(played.error?.title, playFailure);
      assert.deepEqual(problems.pageErrors, []);
    });
  }
});

// The search lists the Java runtimes it finds; a path the player chose that is not among
// them is checked on its own, and a file that is not there is not called suitable.
test('a chosen Java that does not exist is named in the launch check, not called suitable', { skip, timeout: 120000 }, async (t) => {
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-missing-java-', {
    prepare: installedCachedPack,
  });
  const missing = join(dataHome, 'no-such-jdk', 'bin', 'java');
  assert.equal((await host.invoke('settings_update', { patch: { javaPath: missing } })).envelope?.ok, true);
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  const packName = await showPack(page);
  const row = javaRow(page);
  await row.filter({ hasText: 'Выбранная Java не запускается' }).waitFor({ timeout: 20000 });
  const detail = `Исполняемый файл «${missing}» не существует. `
    + 'Выберите правильный файл java.exe / java или переключитесь на автоматическую Java.';
  assert.equal(await row.locator('.preflight-row-detail').textContent(), detail);
  assert.equal(await row.locator('.preflight-row-text').textContent(), `Java: Выбранная Java не запускается${detail}`);
  assert.equal(await launchCheck(page).locator('.preflight-title').textContent(), `Запуск «${packName}» сейчас не сработает`);
  assert.equal(await row.locator('.badge-ok').count(), 0, 'no green badge beside a missing file');
  // The usual way out: the Java 17 this machine has, else the automatic one.
  await row.getByRole('button', { name: /Java 17$/ }).waitFor();
  assert.equal(await page.getByText(/Подходит Java/).count(), 0);
  await shootBothThemes(page, 'preflight-missing-java');
  assert.deepEqual(problems.pageErrors, []);
});

test('a chosen Java that cannot run: nothing is ready while it is checked, then the row says why, list or no list', { skip, timeout: 120000 }, async (t) => {
  // A file where a Java would be, without the right to run it (unpacked by a tool that
  // drops it, say).
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-unrunnable-java-', {
    prepare: async (home) => {
      await installedCachedPack(home);
      await savedAccount(home);
      await mkdir(join(home, 'jdk', 'bin'), { recursive: true });
      await writeFile(join(home, 'jdk', 'bin', 'java'), '#!/bin/sh\necho \'openjdk version "17.0.9"\' >&2\n');
      await chmod(join(home, 'jdk', 'bin', 'java'), 0o644);
    },
  });
  const java = join(dataHome, 'jdk', 'bin', 'java');
  assert.equal((await host.invoke('settings_update', { patch: { javaPath: java } })).envelope?.ok, true);
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  // The machine's Java list is held back (a search that does not come back), and the
  // file's own check until the panel has been looked at.
  const heldLists = [];
  let releaseCheck;
  const checkReleased = new Promise((resolve) => {
    releaseCheck = resolve;
  });
  await page.route('**/__vexa/invoke', async (route) => {
    const { cmd } = route.request().postDataJSON();
    if (cmd === 'java_list') return heldLists.push(route);
    if (cmd === 'java_test') await checkReleased;
    return route.continue();
  });
  await page.goto(host.pageUrl);
  const packName = await showPack(page);
  const row = javaRow(page);
  const title = launchCheck(page).locator('.preflight-title');

  await row.filter({ hasText: 'Проверяем выбранную Java…' }).waitFor({ timeout: 10000 });
  assert.equal(await page.locator('.preflight-ready').count(), 0, 'checking is not ready');
  assert.equal(await title.textContent(), `Проверяем параметры запуска «${packName}»…`);
  assert.equal(await row.locator('.badge').textContent(), 'Проверка…');
  await shootBothThemes(page, 'preflight-java-checking');

  releaseCheck();
  const why = `Ошибка запуска «${java}»: у файла нет права на запуск (он не отмечен как исполняемый или лежит на диске, `
    + 'с которого запуск программ запрещён). Разрешите запуск этого файла (chmod +x) или выберите другой файл java — '
    + 'либо переключитесь на автоматическую Java.';
  const detail = row.locator('.preflight-row-detail');
  await detail.waitFor({ timeout: 20000 });
  assert.equal(await detail.textContent(), why);
  assert.equal(await row.locator('.preflight-row-text').textContent(), `Java: Выбранная Java не запускается${why}`);
  assert.equal(await title.textContent(), `Запуск «${packName}» сейчас не сработает`);
  assert.equal(await launchCheck(page).locator('.preflight-head .muted').textContent(),
    'Выбранную Java не удалось запустить — выберите другую или переключитесь на автоматическую Java.');
  // Without the list, the way out is the automatic Java.
  await row.getByRole('button', { name: 'Авто-Java 17' }).waitFor();
  assert.ok(heldLists.length >= 1, 'the list was asked for');
  await shootBothThemes(page, 'preflight-java-list-not-loaded');

  // The list comes after all: it offers the machine's Java 17, and the check stands.
  for (const route of heldLists.splice(0)) await route.continue();
  await row.getByRole('button', { name: 'Выбрать Java 17' }).waitFor({ timeout: 30000 });
  assert.equal(await detail.textContent(), why);
  await shootBothThemes(page, 'preflight-java-cannot-run');
  assert.deepEqual(problems.pageErrors, []);
});
