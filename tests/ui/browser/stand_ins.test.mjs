// What the real test host cannot show yet, with stand-ins answering in the page and the
// real host answering everything else:
// - the pack's "Файлы и моды" tab, whose commands (pack_list_content, pack_toggle_addon,
//   pack_delete_addon, pack_import_addon, pack_open_folder, pack_check) are not on the
//   native side yet: they answer from a small instance kept in the page. Once they land,
//   these cases move to the real host (a seeded instance, the host's scripted dialogs);
// - the default memory refused by the shell, which needs a page that believes the machine
//   larger than it is: app_info's memory is raised, the refusal is the shell's own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openPreviewPage, startOfflineHostAndBrowser, testHostBinary } from '../support/harness.mjs';
import {
  pause, readSettings, recordToasts, shootBothThemes, toastLog, waitForToast, writeSettings,
} from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

const settingsStandIns = {
  // A machine larger than this one lets the slider ask for more than the shell allows.
  getAppInfo: async (real) => {
    const info = await real();
    return info.ok ? { ok: true, value: { ...info.value, totalMemoryMb: info.value.totalMemoryMb + 8192 } } : info;
  },
};

const NORTH = 'Drevik23_vexa_north__vexa-north';
const SKY = 'Drevik23_skyblock__skyblock';

const addon = (fileName, name, fields = {}) => ({
  fileName, name, category: 'mod', source: 'user', enabled: true, sizeBytes: 184320, ...fields,
});

const northContent = {
  addons: [
    addon('Hud.jar', 'Hud', { sizeBytes: 0 }),
    addon('MiniMap.jar', 'Journey'),
    addon('Zoom.jar.disabled', 'Zoom', { enabled: false }),
    ...Array.from({ length: 40 }, (_, i) => addon(`core-lib-${String(i).padStart(2, '0')}.jar`, `core lib ${i}`, { source: 'pack', sizeBytes: 1048576 + i })),
    addon('Complementary.zip', 'Complementary', { category: 'shader', source: 'pack' }),
  ],
  backups: [
    { name: '2025-03-01T12-00-00Z', modifiedAt: '2025-03-01T12:00:00Z', filesCount: 4 },
    { name: 'older', modifiedAt: '', filesCount: 1 },
  ],
  instanceExists: true,
};

// The pack content commands over an instance held in window.__standInData.
const filesStandIns = {
  listPackContent: (real, key) => {
    const content = window.__standInData.instances[key] ?? { addons: [], backups: [], instanceExists: false };
    return { ok: true, value: structuredClone(content) };
  },
  togglePackAddon: (real, key, category, fileName) => {
    const content = window.__standInData.instances[key];
    const item = content.addons.find((a) => a.fileName === fileName && a.category === category);
    item.fileName = item.enabled ? `${fileName}.disabled` : fileName.slice(0, -'.disabled'.length);
    item.enabled = !item.enabled;
    return { ok: true, value: structuredClone(content) };
  },
  deletePackAddon: (real, key, category, fileName) => {
    const content = window.__standInData.instances[key];
    content.addons = content.addons.filter((a) => !(a.fileName === fileName && a.category === category));
    return { ok: true, value: structuredClone(content) };
  },
  importPackAddon: (real, key, category) => {
    const picked = window.__standInData.dialog.shift();
    if (!picked) return { ok: true, value: null };
    const content = window.__standInData.instances[key];
    content.addons.push({ ...picked, category });
    return { ok: true, value: structuredClone(content) };
  },
  openInstanceFolder: (real, key, subfolder) => ({ ok: true, value: `/games/instances/${key}/${subfolder}` }),
  checkPack: (real, key) => ({ ok: true, value: { key } }),
};

test('screens over commands still to come, with stand-ins', { skip, timeout: 180000 }, async (t) => {
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-stand-ins-', {
    prepare: (home) => writeSettings(home),
  });
  const { page, problems, cspViolations, standInCalls } = await openPreviewPage(browser, host, {
    standIns: { ...settingsStandIns, ...filesStandIns },
    data: {
      instances: { [NORTH]: northContent },
      dialog: [{ fileName: 'Sodium.jar', name: 'Sodium', source: 'user', enabled: true, sizeBytes: 733184 }, null],
    },
  });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Глобальные настройки лаунчера' }).waitFor({ timeout: 15000 });
  const stored = () => readSettings(dataHome);

  await t.test('default memory above what the shell allows: its refusal, nothing saved', async () => {
    const machine = (await host.invoke('app_info')).envelope.value.totalMemoryMb;
    const slider = page.getByLabel('Выделяемая ОЗУ по умолчанию');
    await slider.focus();
    await page.keyboard.press('End');
    await waitForToast(page, `Некорректный объём памяти: Укажите значение от 1024 до ${machine} МБ.`);
    assert.equal((await stored()).defaultMemoryMb, null);
  });

  // The pack's files tab from here on.
  await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
  await page.locator('.pack-header-name').waitFor({ timeout: 15000 });
  await page.evaluate(() => window.__vexaPreview.actions.setPackTab('files'));
  const tabs = page.getByRole('tablist', { name: 'Категории файлов сборки' });
  const calls = async (member) => (await standInCalls()).filter(([m]) => m === member).map(([, ...args]) => args);

  await t.test('mods: counts, the server note, the player\'s and the pack\'s parts', async () => {
    await tabs.getByRole('tab', { name: 'Моды (43)' }).waitFor();
    assert.deepEqual(await tabs.getByRole('tab').allTextContents(),
      ['Моды (43)', 'Шейдеры (1)', 'Ресурс-паки (0)', 'Целостность и бэкапы']);
    await page.getByText('чтобы вы всегда могли зайти на сервер north.vexacraft.example.', { exact: false }).waitFor();
    await page.getByRole('heading', { name: 'Добавленные вами (3)' }).waitFor();
    await page.getByRole('heading', { name: 'Основа сборки (40)' }).waitFor();
    assert.equal(await page.getByText('Из сборки', { exact: true }).count(), 40);
    const zoom = page.getByRole('switch', { name: 'Включить Zoom' });
    assert.equal(await zoom.getAttribute('aria-checked'), 'false');
    assert.match(await page.locator('.addon-row', { hasText: 'Zoom.jar.disabled' }).getAttribute('class'), /is-disabled/);
    assert.equal(await page.locator('.addon-row', { hasText: 'Hud.jar' }).locator('.addon-file').textContent(), 'Hud.jar',
      'no size for an empty file');
    assert.equal(await page.locator('.addon-row', { hasText: 'MiniMap.jar' }).locator('.addon-file').textContent(),
      'MiniMap.jar · 180 КБ');
    await shootBothThemes(page, 'files-mods');
  });

  await t.test('search by file name and the only-mine filter', async () => {
    await page.getByPlaceholder('Поиск в разделе «Моды»…').fill('map');
    await page.getByRole('heading', { name: 'Добавленные вами (1)' }).waitFor();
    assert.deepEqual(await page.locator('.addon-name').allTextContents(), ['Journey']);
    await page.getByText('Ничего не найдено в основе сборки.').waitFor();
    await page.getByText('Только добавленные вами').click();
    await page.getByRole('heading', { name: /^Основа сборки/ }).waitFor({ state: 'detached' });
    await shootBothThemes(page, 'files-search-only-mine');
    await page.getByPlaceholder('Поиск в разделе «Моды»…').fill('');
    await page.getByText('Только добавленные вами').click();
    await page.getByRole('heading', { name: 'Основа сборки (40)' }).waitFor();
  });

  await t.test('a switch, a deletion, an import and a cancelled import', async () => {
    await page.getByRole('switch', { name: 'Отключить Journey' }).click();
    await waitForToast(page, 'Journey отключён');
    await page.getByRole('switch', { name: 'Включить Journey' }).waitFor();
    await page.getByRole('switch', { name: 'Включить Zoom' }).click();
    await waitForToast(page, 'Zoom включён');
    await page.getByRole('button', { name: 'Удалить Hud' }).click();
    await waitForToast(page, 'Удалён файл «Hud»');
    await page.getByRole('heading', { name: 'Добавленные вами (2)' }).waitFor();

    await page.getByRole('button', { name: 'Добавить мод (.jar)' }).click();
    await waitForToast(page, 'Файлы добавлены в сборку');
    await tabs.getByRole('tab', { name: 'Моды (43)' }).waitFor();
    const before = (await toastLog(page)).length;
    await page.getByRole('button', { name: 'Добавить мод (.jar)' }).click();
    await page.waitForFunction(() => window.__vexaStandInCalls.filter(([m]) => m === 'importPackAddon').length === 2);
    await pause(300);
    assert.equal((await toastLog(page)).length, before, 'a cancelled dialog shows nothing');

    await page.getByRole('button', { name: 'Папка', exact: true }).click();
    assert.deepEqual(await calls('togglePackAddon'), [[NORTH, 'mod', 'MiniMap.jar'], [NORTH, 'mod', 'Zoom.jar.disabled']]);
    assert.deepEqual(await calls('deletePackAddon'), [[NORTH, 'mod', 'Hud.jar']]);
    assert.deepEqual(await calls('importPackAddon'), [[NORTH, 'mod'], [NORTH, 'mod']]);
    await page.waitForFunction(() => window.__vexaStandInCalls.some(([m]) => m === 'openInstanceFolder'));
    assert.deepEqual(await calls('openInstanceFolder'), [[NORTH, 'mods']]);
  });

  await t.test('shader packs and resource packs', async () => {
    await tabs.getByRole('tab', { name: 'Шейдеры (1)' }).click();
    await page.getByText('Шейдеры пока не добавлены. Добавьте архив шейдеров (.zip) с диска или откройте папку.').waitFor();
    await page.getByRole('heading', { name: 'Основа сборки (1)' }).waitFor();
    assert.equal(await page.getByText('чтобы вы всегда могли зайти на сервер', { exact: false }).count(), 0);
    await shootBothThemes(page, 'files-shaders');
    await tabs.getByRole('tab', { name: 'Ресурс-паки (0)' }).click();
    await page.getByText('Дополнительных ресурс-паков пока нет.').waitFor();
    await page.getByText('В папке сборки нет файлов манифеста для раздела «Ресурс-паки».').waitFor();
    await page.getByRole('button', { name: 'Добавить текстуры (.zip)' }).waitFor();
  });

  await t.test('integrity and backups; the check waits while the pack is busy', async () => {
    await tabs.getByRole('tab', { name: 'Целостность и бэкапы' }).click();
    await page.getByText('Резервные копии (.vexalauncher/backups)').waitFor();
    const lines = await page.locator('.addon-row .addon-file').allTextContents();
    assert.match(lines[0], /^\d\d\.\d\d\.2025, \d\d:\d\d · файлов: 4$/);
    assert.equal(lines[1], '— · файлов: 1');
    await page.getByRole('button', { name: 'Проверить целостность' }).click();
    await waitForToast(page, 'Проверка файлов завершена');
    await page.getByRole('button', { name: 'Открыть', exact: true }).first().click();
    await page.getByRole('button', { name: 'Открыть папку бэкапов' }).click();
    await page.waitForFunction(() => window.__vexaStandInCalls.filter(([m]) => m === 'openInstanceFolder').length === 3);
    assert.deepEqual((await calls('openInstanceFolder')).slice(1), [[NORTH, 'backups'], [NORTH, 'backups']]);
    await shootBothThemes(page, 'files-integrity');

    // A game start changes the pack's status: the check waits, and the folder is read again.
    const listed = (await calls('listPackContent')).length;
    await page.evaluate((key) => window.__vexaPreview.actions.handlers.packState({
      packKey: key, status: 'running', installedVersion: '1.4.2', lastError: null, conflicts: [], warnings: [],
    }), NORTH);
    await page.waitForFunction(() => document.querySelector('.files-block .btn').disabled);
    await shootBothThemes(page, 'files-integrity-busy');
    await page.waitForFunction((n) => window.__vexaStandInCalls.filter(([m]) => m === 'listPackContent').length > n, listed);
  });

  await t.test('another pack starts the tab afresh; a pack not on disk says so', async () => {
    await page.locator('.library-entry', { hasText: 'Небесный остров' }).click();
    await tabs.getByRole('tab', { name: 'Моды (0)', selected: true }).waitFor();
    await page.getByText('Сборка ещё не установлена на диск.', { exact: false }).waitFor();
    await page.getByText('Пользовательских модов пока нет', { exact: false }).waitFor();
    assert.equal(await page.getByPlaceholder('Поиск в разделе «Моды»…').inputValue(), '');
    assert.ok((await calls('listPackContent')).some(([key]) => key === SKY));
    await shootBothThemes(page, 'files-not-installed');
  });

  await t.test('no content-security-policy violation and no page error', async () => {
    assert.deepEqual(await cspViolations(), []);
    assert.deepEqual(problems.pageErrors, []);
  });
});
