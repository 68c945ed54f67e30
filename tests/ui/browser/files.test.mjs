// The pack's "Файлы и моды" tab against the real test host and the fake network, as a
// player goes through it: the pack installed for real (its repository, Mojang's version
// files, the machine's Java), the player's own add-ons beside the pack's protected files,
// switched, deleted and imported through the host's scripted file dialog, each change
// checked on disk; the folders the host opens; the integrity check finding a changed
// file and the backup an update leaves; the tab while the pack's (stand-in) game runs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { hostPrinted, openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { pause, recordToasts, shootBothThemes, toastLog, waitForToast } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game' : false;

const NORTH_REPO = 'Drevik23/vexa_north';
const PLAYER = { login: 'alex', password: 'Pa55-alex' };
const PLAYER_ACCOUNT = { ...PLAYER, id: '0f1e2d3c4b5a69788796a5b4c3d2e1f0', name: 'Alex' };
const keys = {};

// The pack's own files: eight mods, a shader pack and a configuration the player may keep.
const packFiles = [
  { path: 'mods/create.jar', body: 'create 0.5.1' },
  { path: 'mods/jei.jar', body: 'jei 15.2' },
  ...Array.from({ length: 6 }, (_, i) => ({ path: `mods/core-lib-${i}.jar`, body: `core lib ${i}`.repeat(100 * (i + 1)) })),
  { path: 'shaderpacks/Complementary.zip', body: 'shader' },
  { path: 'config/north.toml', body: 'view = 8\n', required: false },
];

async function buildWorld(world) {
  await world.catalog([NORTH_REPO, 'Drevik23/skyblock']);
  keys.north = await world.pack(NORTH_REPO, {
    id: 'vexa-north',
    name: 'Северные земли',
    version: '1.4.2',
    loader: { type: 'vanilla' },
    server: { name: 'Север', host: 'north.vexacraft.example' },
  }, { files: packFiles });
  keys.sky = await world.pack('Drevik23/skyblock', { id: 'skyblock', name: 'Небесный остров', version: '0.9' });
}

test('a pack\'s files and add-ons, managed as a player does', { skip, timeout: 240000 }, async (t) => {
  // Files the player picks in the import dialogs, in the order the test opens them: two
  // mods at once, a file whose name is only blanks, a closed dialog, a shader pack.
  const picked = (home, name) => join(home, 'picked', name);
  const { host, browser, fakes, dataHome } = await startWorldHost(t, binary, 'vexa-files-', buildWorld, {
    users: [PLAYER_ACCOUNT],
    hostArgs: (home) => [
      '--dialog-answer', `${picked(home, 'Sodium.jar')}\n${picked(home, 'Iris_Shaders-1.7.jar')}`,
      '--dialog-answer', picked(home, '   '),
      '--dialog-answer', '',
      '--dialog-answer', picked(home, 'Sildurs.zip'),
    ],
  });
  const gamedata = join(dataHome, 'VexaLauncher', 'gamedata');
  const instance = join(gamedata, 'instances', keys.north);
  const mods = join(instance, 'mods');
  // Minecraft whose client is the stand-in game, run by the machine's Java; the game runs
  // until the file "stop" appears in its folder.
  const { javaPath } = await fakes.send({ op: 'runnable' });
  const saved = await host.invoke('settings_update', { patch: {
    javaPath, packOverrides: { [keys.north]: { extraJvmArgs: '-Dstandin.waitFor=stop' } },
  } });
  assert.equal(saved.envelope?.ok, true, JSON.stringify(saved));
  assert.equal((await host.invoke('auth_login', PLAYER)).envelope?.ok, true);
  await mkdir(join(dataHome, 'picked'));
  for (const [name, body] of [['Sodium.jar', 'sodium 0.5'], ['Iris_Shaders-1.7.jar', 'iris'], ['   ', 'blank'], ['Sildurs.zip', 'sildurs']]) {
    await writeFile(picked(dataHome, name), body);
  }
  const onDisk = async (folder) => (await readdir(join(instance, folder))).sort();

  const { page, problems, cspViolations } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
  await page.getByRole('button', { name: 'Файлы и моды' }).click();
  const tabs = page.getByRole('tablist', { name: 'Категории файлов сборки' });
  const search = page.getByPlaceholder('Поиск в разделе «Моды»…');
  const onlyMine = page.getByText('Только добавленные вами');
  const reload = page.getByRole('button', { name: 'Перечитать папку сборки' });
  const row = (fileName) => page.locator('.addon-row', { has: page.locator('.addon-file', { hasText: fileName }) });
  // What the `count`th file dialog showed, as the host tells it.
  const shownDialog = async (count) =>
    JSON.parse((await hostPrinted(host, 'VEXA_TESTHOST dialog ', { count })).slice('VEXA_TESTHOST dialog '.length));
  // The import's answer, whatever the page makes of it.
  const imported = () => page.waitForResponse((r) => r.url().endsWith('/__vexa/invoke')
    && r.request().postData()?.includes('"pack_import_addon"'));

  await t.test('before the installation the tab says the pack is not on disk', async () => {
    await page.getByText('Сборка ещё не установлена на диск.', { exact: false }).waitFor({ timeout: 15000 });
    assert.deepEqual(await tabs.getByRole('tab').allTextContents(),
      ['Моды (0)', 'Шейдеры (0)', 'Ресурс-паки (0)', 'Целостность и бэкапы']);
    await page.getByText('Пользовательских модов пока нет', { exact: false }).waitFor();
    await shootBothThemes(page, 'files-not-installed', { toasts: false });
  });

  await t.test('installed: the pack\'s files listed as protected', async () => {
    await page.getByRole('button', { name: 'Установить сборку' }).click();
    await page.locator('.pack-footer', { hasText: 'Готова' }).waitFor({ timeout: 60000 });
    await tabs.getByRole('tab', { name: 'Моды (8)' }).waitFor();
    await page.getByText('Сборка ещё не установлена на диск.', { exact: false }).waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Основа сборки (8)' }).waitFor();
    assert.equal(await page.locator('.addon-badge', { hasText: 'Из сборки' }).count(), 8);
    assert.equal(await page.getByRole('switch').count(), 0, 'the pack\'s files have no switch');
    await page.getByText('чтобы вы всегда могли зайти на сервер north.vexacraft.example.', { exact: false }).waitFor();
  });

  await t.test('the player\'s own files appear on reload, apart from the pack\'s', async () => {
    await writeFile(join(mods, 'MiniMap.jar'), Buffer.alloc(184320, 1));
    await writeFile(join(mods, 'Zoom.jar.disabled'), 'zoom');
    await writeFile(join(mods, 'Hud.jar'), '');
    await writeFile(join(mods, 'Hud.jar.disabled'), 'old hud');
    await mkdir(join(instance, 'shaderpacks', 'BSL'), { recursive: true });
    await writeFile(join(instance, 'shaderpacks', 'BSL', 'shaders.properties'), 'x');
    await reload.click();
    await tabs.getByRole('tab', { name: 'Моды (12)' }).waitFor();
    assert.deepEqual(await tabs.getByRole('tab').allTextContents(),
      ['Моды (12)', 'Шейдеры (2)', 'Ресурс-паки (0)', 'Целостность и бэкапы']);
    await page.getByRole('heading', { name: 'Добавленные вами (4)' }).waitFor();
    await page.getByRole('heading', { name: 'Основа сборки (8)' }).waitFor();
    const zoom = page.getByRole('switch', { name: 'Включить Zoom' });
    assert.equal(await zoom.getAttribute('aria-checked'), 'false');
    assert.match(await row('Zoom.jar.disabled').getAttribute('class'), /is-disabled/);
    assert.equal(await row('MiniMap.jar').locator('.addon-file').textContent(), 'MiniMap.jar · 180 КБ');
    assert.equal(await row('Hud.jar').first().locator('.addon-file').textContent(), 'Hud.jar', 'no size for an empty file');
    await shootBothThemes(page, 'files-mods', { toasts: false, tall: true });
  });

  await t.test('search by file name and the only-mine filter', async () => {
    // Only the file names say "disabled".
    await search.fill('DISABLED');
    await page.getByRole('heading', { name: 'Добавленные вами (2)' }).waitFor();
    assert.deepEqual(await page.locator('.addon-file').allTextContents(), ['Hud.jar.disabled · 7 Б', 'Zoom.jar.disabled · 4 Б']);
    await page.getByText('Ничего не найдено в основе сборки.').waitFor();
    await search.fill('lib');
    await page.getByText('Ничего не найдено среди ваших файлов.').waitFor();
    await page.getByRole('heading', { name: 'Основа сборки (6)' }).waitFor();
    await search.fill('map');
    await onlyMine.click();
    await page.getByRole('heading', { name: /^Основа сборки/ }).waitFor({ state: 'detached' });
    assert.deepEqual(await page.locator('.addon-name').allTextContents(), ['MiniMap']);
    await shootBothThemes(page, 'files-search-only-mine', { toasts: false });
    await search.fill('');
    await onlyMine.click();
    await page.getByRole('heading', { name: 'Основа сборки (8)' }).waitFor();
  });

  await t.test('switching renames the file on disk, both ways', async () => {
    await page.getByRole('switch', { name: 'Отключить MiniMap' }).click();
    await waitForToast(page, 'MiniMap отключён');
    await page.getByRole('switch', { name: 'Включить MiniMap' }).waitFor();
    assert.ok(existsSync(join(mods, 'MiniMap.jar.disabled')) && !existsSync(join(mods, 'MiniMap.jar')));
    await page.getByRole('switch', { name: 'Включить MiniMap' }).click();
    await waitForToast(page, 'MiniMap включён');
    await page.getByRole('switch', { name: 'Включить Zoom' }).click();
    await waitForToast(page, 'Zoom включён');
    await page.getByRole('switch', { name: 'Отключить Zoom' }).waitFor();
    assert.equal(await readFile(join(mods, 'Zoom.jar'), 'utf8'), 'zoom');
    assert.ok(existsSync(join(mods, 'MiniMap.jar')) && !existsSync(join(mods, 'Zoom.jar.disabled')));
  });

  await t.test('refusals: a name already taken, a file gone behind the page\'s back; a deletion', async () => {
    await page.getByRole('switch', { name: 'Отключить Hud' }).click();
    await waitForToast(page, 'В папке mods/ уже есть «Hud.jar.disabled». Удалите или переименуйте один из них.');
    assert.equal(await readFile(join(mods, 'Hud.jar.disabled'), 'utf8'), 'old hud');
    assert.ok(existsSync(join(mods, 'Hud.jar')));

    await row('Hud.jar.disabled').getByRole('button', { name: 'Удалить Hud' }).click();
    await waitForToast(page, 'Удалён файл «Hud»');
    await row('Hud.jar.disabled').waitFor({ state: 'detached' });
    assert.ok(!existsSync(join(mods, 'Hud.jar.disabled')) && existsSync(join(mods, 'Hud.jar')));

    await rm(join(mods, 'MiniMap.jar'));
    await page.getByRole('switch', { name: 'Отключить MiniMap' }).click();
    await waitForToast(page, 'Файл «MiniMap.jar» не существует в папке mods/.');
    // The listing stays as it was until the folder is read again.
    assert.equal(await row('MiniMap.jar').count(), 1);
    await reload.click();
    await row('MiniMap.jar').waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Добавленные вами (2)' }).waitFor();
  });

  await t.test('import: two files at once, a bad name refused, a closed dialog', async () => {
    const add = page.getByRole('button', { name: 'Добавить мод (.jar)' });
    await add.click();
    await waitForToast(page, 'Файлы добавлены в сборку');
    await page.getByRole('heading', { name: 'Добавленные вами (4)' }).waitFor();
    assert.equal(await readFile(join(mods, 'Sodium.jar'), 'utf8'), 'sodium 0.5');
    assert.equal(await readFile(join(mods, 'Iris_Shaders-1.7.jar'), 'utf8'), 'iris');
    assert.equal(await row('Iris_Shaders-1.7.jar').locator('.addon-name').textContent(), 'Iris Shaders 1.7');
    assert.deepEqual(await shownDialog(1), {
      title: 'Выберите файл мода (.jar)', owner: 'main', start: null,
      filters: [{ name: 'Моды Minecraft', patterns: ['*.jar'] }], several: true,
    });

    await add.click();
    await waitForToast(page, 'Имя «   » содержит недопустимые символы.');
    assert.ok(!(await onDisk('mods')).some((name) => name.trim() === ''));

    const before = (await toastLog(page)).length;
    const answer = imported();
    await add.click();
    assert.deepEqual(JSON.parse(await (await answer).text()), { ok: true, value: null });
    await pause(300);
    assert.equal((await toastLog(page)).length, before, 'a closed dialog shows nothing');
  });

  await t.test('the mods folder opens in the file manager', async () => {
    await page.getByRole('button', { name: 'Папка', exact: true }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${mods}`);
  });

  await t.test('shader packs: a folder switched off, a pack imported; resource packs', async () => {
    await tabs.getByRole('tab', { name: 'Шейдеры (2)' }).click();
    assert.equal(await page.getByText('чтобы вы всегда могли зайти на сервер', { exact: false }).count(), 0);
    await page.getByRole('heading', { name: 'Основа сборки (1)' }).waitFor();
    await page.getByRole('switch', { name: 'Отключить BSL' }).click();
    await waitForToast(page, 'BSL отключён');
    assert.equal(await readFile(join(instance, 'shaderpacks', 'BSL.disabled', 'shaders.properties'), 'utf8'), 'x');
    await page.getByRole('button', { name: 'Добавить шейдер (.zip)' }).click();
    await waitForToast(page, 'Файлы добавлены в сборку');
    await tabs.getByRole('tab', { name: 'Шейдеры (3)' }).waitFor();
    const shown = await shownDialog(4);
    assert.deepEqual([shown.title, shown.filters], ['Выберите архив шейдеров (.zip)', [{ name: 'Шейдеры', patterns: ['*.zip'] }]]);
    assert.deepEqual(await onDisk('shaderpacks'), ['BSL.disabled', 'Complementary.zip', 'Sildurs.zip']);
    await shootBothThemes(page, 'files-shaders', { toasts: false });

    await tabs.getByRole('tab', { name: 'Ресурс-паки (0)' }).click();
    await page.getByText('Дополнительных ресурс-паков пока нет.').waitFor();
    await page.getByText('В папке сборки нет файлов манифеста для раздела «Ресурс-паки».').waitFor();
    await page.getByRole('button', { name: 'Папка', exact: true }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${join(instance, 'resourcepacks')}`);
  });

  await t.test('integrity: the check finds a changed file; the update keeps a backup of it', async () => {
    await tabs.getByRole('tab', { name: 'Целостность и бэкапы' }).click();
    await page.getByText('Резервных копий пока нет.', { exact: false }).waitFor();
    await writeFile(join(instance, 'config', 'north.toml'), 'view = 16\n');
    await page.getByRole('button', { name: 'Проверить целостность' }).click();
    await waitForToast(page, 'Проверка файлов завершена', 30000);
    await page.getByText('Найдены локальные изменения в файлах сборки (1)').waitFor();
    await page.getByRole('button', { name: 'Файлы и моды · конфликт (1)' }).waitFor();

    // The player's choice, "replace with a backup", reaches the orchestrator as the
    // conflict dialog sends it.
    const replaced = await host.invoke('pack_install', { packKey: keys.north, resolutions: { 'config/north.toml': 'replace' } });
    assert.equal(replaced.envelope?.ok, true, JSON.stringify(replaced));
    const backupRow = page.locator('.addon-row', { hasText: 'файлов: 1' });
    await backupRow.waitFor({ timeout: 15000 });
    assert.match(await backupRow.locator('.addon-file').textContent(), /^\d\d\.\d\d\.\d{4}, \d\d:\d\d · файлов: 1$/);
    const backupName = await backupRow.locator('.addon-name').textContent();
    const backups = join(instance, '.vexalauncher', 'backups');
    assert.equal(await readFile(join(backups, backupName, 'config', 'north.toml'), 'utf8'), 'view = 16\n');
    assert.equal(await readFile(join(instance, 'config', 'north.toml'), 'utf8'), 'view = 8\n');
    await page.getByText('Найдены локальные изменения в файлах сборки', { exact: false }).waitFor({ state: 'detached' });
    await shootBothThemes(page, 'files-integrity', { toasts: false });

    // Both the folder button and the backup's own "Открыть" open the backups folder.
    await page.getByRole('button', { name: 'Открыть папку бэкапов' }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${backups}`);
    await backupRow.getByRole('button', { name: 'Открыть' }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${backups}`, { count: 2 });
  });

  await t.test('while the game runs the check waits, and the folder is read again', async () => {
    const check = page.getByRole('button', { name: 'Проверить целостность' });
    const relisted = page.waitForRequest((r) => r.url().endsWith('/__vexa/invoke')
      && r.postData()?.includes('"pack_list_content"'));
    await page.locator('.pack-footer .btn-main', { hasText: 'Играть' }).click();
    await page.locator('.pack-footer', { hasText: 'В игре' }).waitFor({ timeout: 60000 });
    await page.waitForFunction(() => document.querySelector('.files-block .btn').disabled);
    await relisted;
    await shootBothThemes(page, 'files-integrity-busy', { toasts: false });
    await writeFile(join(instance, 'stop'), '');
    await page.locator('.pack-footer', { hasText: 'Готова' }).waitFor({ timeout: 60000 });
    assert.equal(await check.isDisabled(), false);
  });

  await t.test('another pack starts the tab afresh', async () => {
    await tabs.getByRole('tab', { name: 'Моды (12)' }).click();
    await search.fill('sodium');
    await page.locator('.library-entry', { hasText: 'Небесный остров' }).click();
    await tabs.getByRole('tab', { name: 'Моды (0)', selected: true }).waitFor();
    await page.getByText('Сборка ещё не установлена на диск.', { exact: false }).waitFor();
    assert.equal(await search.inputValue(), '');
  });

  await t.test('no content-security-policy violation and no page error', async () => {
    assert.deepEqual(await cspViolations(), []);
    assert.deepEqual(problems.pageErrors, []);
  });
});
