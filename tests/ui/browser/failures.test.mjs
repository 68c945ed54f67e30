// Failures as the player meets them, against the real test host: the first start without
// a connection, a repository that cannot be loaded (listed with its reason, removable,
// never confirmed), an error that stays with the pack it happened to, and an error card
// that the "all ready" panel does not contradict.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { closeLoginDialog, openWatchedPage, startOfflineHostAndBrowser, testHostBinary } from '../support/harness.mjs';
import { recordToasts, settingsWhere, shootBothThemes, toastLog, waitForToast } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';
import { addThroughDialog, dialogNamed, openSources } from '../support/library_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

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
