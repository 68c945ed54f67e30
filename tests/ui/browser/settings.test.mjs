// The settings screen against the real test host: every block saves into "settings.json"
// and shows the shell's refusals; the native dialogs answered by the host's script; Java
// runtimes found and probed for real (small scripts stand in for java -version).
import test from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { formatGb } from '../../../ui/src/lib/format.js';
import { defaultMemoryShown } from '../../../ui/src/lib/settings_screen.js';
import { memorySliderMax } from '../../../ui/src/lib/state.js';
import {
  closeLoginDialog, hostPrinted, openWatchedPage, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';
import {
  pause, readSettings, recordToasts, settingsWhere, shootBothThemes, toastLog, waitForToast, writeSettings,
} from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

const CATALOG_URL = 'https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const BAD_REPO = 'someone/bad..name';

// A Java executable that answers -version as a runtime of `version` would.
async function fakeJava(home, version) {
  await mkdir(join(home, 'bin'), { recursive: true });
  const exe = join(home, 'bin', 'java');
  await writeFile(exe, `#!/bin/sh\necho 'openjdk version "${version}" 2024-01-16' >&2\n`);
  await chmod(exe, 0o755);
  return exe;
}

test('every settings block saves into settings.json and shows the shell\'s refusals', { skip, timeout: 180000 }, async (t) => {
  let gamesDir;
  let blockedDir;
  let managedJava;
  let homeJava;
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-settings-', {
    async prepare(home) {
      // A stored list that breaks the repository rule (edited by hand) cannot be shortened.
      await writeSettings(home, {
        customRepos: [
          { repo: 'someone/vanilla-plus', branch: 'main', path: 'ForLauncher/pack.json' },
          { repo: BAD_REPO, branch: 'main', path: 'ForLauncher/pack.json' },
        ],
        javaPath: '/opt/old/bin/java',
      });
      gamesDir = join(home, 'games here');
      await writeFile(join(home, 'a-file'), 'x');
      blockedDir = join(home, 'a-file', 'games');
      managedJava = await fakeJava(join(home, 'VexaLauncher', 'gamedata', 'runtimes', 'java-runtime-gamma'), '17.0.9');
      homeJava = await fakeJava(join(home, 'jdk-21'), '21.0.2');
    },
    env: (home) => ({ JAVA_HOME: join(home, 'jdk-21') }),
    // The native dialogs, in the order the test opens them.
    hostArgs: (closed, home) => [
      '--connect-to', `::127.0.0.1:${closed}`,
      '--dialog-answer', join(home, 'games here'),
      '--dialog-answer', join(home, 'a-file', 'games'),
      '--dialog-answer', '/usr/lib/jvm/picked/bin/java',
      '--dialog-answer', join(home, 'report.json'),
    ],
  });
  const { page, problems, cspViolations } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.getByText('Мои сборки (3)').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Глобальные настройки лаунчера' }).waitFor();
  const stored = () => readSettings(dataHome);
  const main = page.locator('.main-area');

  await t.test('the screen as it opens, in both themes', async () => {
    await shootBothThemes(page, 'settings-screen', { tall: true });
  });

  await t.test('appearance and behaviour', async () => {
    const themes = page.getByRole('group', { name: 'Тема оформления' });
    await themes.getByRole('button', { name: 'Тёмная' }).click();
    await settingsWhere(dataHome, (s) => s.theme === 'dark', 'theme dark');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal(await themes.getByRole('button', { name: 'Тёмная' }).getAttribute('aria-pressed'), 'true');
    await themes.getByRole('button', { name: 'Системная' }).click();
    await settingsWhere(dataHome, (s) => s.theme === 'system', 'theme system');

    await page.getByLabel('После запуска Minecraft').selectOption('hide');
    await settingsWhere(dataHome, (s) => s.afterLaunch === 'hide', 'afterLaunch hide');

    const resizable = page.getByText('Разрешить изменение размера окна лаунчера');
    await resizable.click();
    await waitForToast(page, 'Изменение размера окна лаунчера включено');
    assert.equal((await stored()).resizableWindow, true);
    await page.getByRole('button', { name: 'Развернуть или восстановить окно' }).waitFor();
    await resizable.click();
    await waitForToast(page, 'Размер окна зафиксирован (1240×800)');
    assert.equal((await stored()).resizableWindow, false);

    await page.getByText('Автоподключение к серверу сборки при запуске').click();
    await settingsWhere(dataHome, (s) => s.autoJoinServer === true, 'autoJoinServer');
    await page.getByText('Проверять SHA-256 всех файлов перед каждым запуском', { exact: false }).click();
    await settingsWhere(dataHome, (s) => s.fullVerifyOnLaunch === true, 'fullVerifyOnLaunch');
    await page.getByText('Автоматически проверять и устанавливать обновления VexaLauncher при запуске').click();
    await settingsWhere(dataHome, (s) => s.autoCheckLauncherUpdates === true, 'autoCheckLauncherUpdates');
  });

  await t.test('default memory: the mouse saves with a toast, the keyboard without one', async () => {
    const slider = page.getByLabel('Выделяемая ОЗУ по умолчанию');
    const value = async () => Number(await slider.inputValue());
    const machine = (await host.invoke('app_info')).envelope.value.totalMemoryMb;
    const start = defaultMemoryShown({ defaultMemoryMb: null }, machine);
    assert.equal(await value(), start, 'no stored value: half the machine, 4 to 8 GiB');
    const box = await slider.boundingBox();
    const min = Number(await slider.getAttribute('min'));
    const max = Number(await slider.getAttribute('max'));
    assert.equal(max, memorySliderMax(machine));
    // Drag the thumb until it stands at the target, then release it.
    const target = max >= 6144 && start !== 6144 ? 6144 : 3072;
    const at = (mb) => box.x + 8 + ((mb - min) / (max - min)) * (box.width - 16);
    await page.mouse.move(at(start), box.y + box.height / 2);
    await page.mouse.down();
    let x = at(target);
    await page.mouse.move(x, box.y + box.height / 2, { steps: 4 });
    for (let i = 0; i < 40 && (await value()) !== target; i++) {
      x += (await value()) > target ? -1 : 1;
      await page.mouse.move(x, box.y + box.height / 2);
    }
    assert.equal(await value(), target);
    await page.getByText(`${target} МБ (${formatGb(target)})`).waitFor();
    await page.mouse.up();
    await waitForToast(page, `ОЗУ по умолчанию: ${formatGb(target)}`);
    assert.equal((await stored()).defaultMemoryMb, target);

    const toastsBefore = (await toastLog(page)).length;
    await slider.focus();
    await page.keyboard.press('ArrowLeft');
    await settingsWhere(dataHome, (s) => s.defaultMemoryMb === target - 512, 'one step less');
    await pause(300);
    assert.equal((await toastLog(page)).length, toastsBefore, 'no toast for a keyboard change');
  });

  await t.test('game window size: refusals keep the edit, presets and full screen save', async () => {
    const width = page.getByLabel('Ширина окна игры');
    const height = page.getByLabel('Высота окна игры');
    const apply = page.getByRole('button', { name: 'Применить' });
    await width.fill('100');
    await apply.click();
    await waitForToast(page, 'Некорректная ширина окна: Допустимо от 640 до 7680.');
    assert.equal(await width.inputValue(), '100', 'the refused edit stays in the field');
    await width.fill('1366');
    await height.fill('5000');
    await apply.click();
    await waitForToast(page, 'Некорректная высота окна: Допустимо от 480 до 4320.');
    assert.deepEqual((await stored()).resolution, { width: 1280, height: 720, fullscreen: false });
    await height.fill('768');
    await apply.click();
    await waitForToast(page, 'Разрешение окна сохранено');
    assert.deepEqual((await stored()).resolution, { width: 1366, height: 768, fullscreen: false });

    await page.getByRole('button', { name: '1920×1080' }).click();
    await settingsWhere(dataHome, (s) => s.resolution.width === 1920 && s.resolution.height === 1080, '1920×1080');
    assert.equal(await width.inputValue(), '1920');
    await page.getByText('Запускать в полноэкранном режиме').click();
    await settingsWhere(dataHome, (s) => s.resolution.fullscreen === true, 'fullscreen');
    assert.deepEqual((await stored()).resolution, { width: 1920, height: 1080, fullscreen: true });
    await shootBothThemes(page, 'settings-refusal', { target: main });
  });

  await t.test('installation folder: chosen in the dialog, refused, reset to the default', async () => {
    const field = page.getByLabel('Папка для сборок, Minecraft и Java');
    const defaultDir = join(dataHome, 'VexaLauncher', 'gamedata');
    assert.equal(await page.getByRole('button', { name: 'Сброс' }).count(), 0);
    await page.getByRole('button', { name: 'Выбрать…' }).click();
    await settingsWhere(dataHome, (s) => s.installDir === gamesDir, 'the chosen folder');
    await page.waitForFunction((want) => document.querySelector('#settings-install-dir').value === want, gamesDir);
    assert.equal(await field.inputValue(), gamesDir);

    await page.getByRole('button', { name: 'Выбрать…' }).click();
    await waitForToast(page, `Папка недоступна для записи: Лаунчер не может создавать файлы в папке «${blockedDir}».`);
    assert.equal((await stored()).installDir, gamesDir);

    await page.getByRole('button', { name: 'Сброс' }).click();
    await waitForToast(page, 'Папка сброшена по умолчанию');
    assert.equal((await stored()).installDir, defaultDir);
    await page.getByRole('button', { name: 'Сброс' }).waitFor({ state: 'detached' });
  });

  await t.test('default JVM arguments: presets merge, save, and a refusal keeps the edit', async () => {
    const field = page.getByLabel('Дополнительные JVM-аргументы по умолчанию');
    await page.getByRole('button', { name: '+ UTF-8' }).click();
    await page.getByRole('button', { name: '+ UTF-8' }).click();
    await page.getByRole('button', { name: '+ Таймаут Forge' }).click();
    assert.equal(await field.inputValue(), '-Dfile.encoding=UTF-8 -Dfml.readTimeout=120');
    assert.equal((await stored()).extraJvmArgs, '', 'a preset alone saves nothing');
    const save = field.locator('xpath=..').getByRole('button', { name: 'Сохранить' });
    await save.click();
    await waitForToast(page, 'JVM-аргументы сохранены');
    assert.equal((await stored()).extraJvmArgs, '-Dfile.encoding=UTF-8 -Dfml.readTimeout=120');

    const long = `-Dx=${'я'.repeat(1998)}`;
    await field.fill(long);
    await save.click();
    await waitForToast(page,
      'Некорректные JVM-аргументы: Аргументы JVM не должны превышать 2000 символов или содержать переносы строк.');
    assert.equal(await field.inputValue(), long);
    assert.equal((await stored()).extraJvmArgs, '-Dfile.encoding=UTF-8 -Dfml.readTimeout=120');
  });

  await t.test('Java path: the picked file fills the field unsaved; an empty check clears the choice', async () => {
    const field = page.getByLabel('Путь к Java');
    assert.equal(await field.inputValue(), '/opt/old/bin/java');
    await page.getByRole('button', { name: 'Обзор…' }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Путь к Java"]').value === '/usr/lib/jvm/picked/bin/java');
    assert.equal((await stored()).javaPath, '/opt/old/bin/java', 'browsing saves nothing');
    await field.fill('   ');
    await page.getByRole('button', { name: 'Проверить', exact: true }).click();
    await waitForToast(page, 'Включён автоматический выбор Java');
    assert.equal((await stored()).javaPath, null);
    assert.equal(await field.inputValue(), '');
  });

  await t.test('Java runtimes: the list, one chosen, a path checked and a refusal', async () => {
    const row = (label) => page.locator('.java-row', { hasText: label });
    await row('Java 21 (21.0.2 · Системная)').waitFor({ timeout: 15000 });
    assert.equal(await page.locator('.java-row-label').first().textContent(), 'Java 17 (17.0.9 · VexaLauncher)');
    assert.equal(await row('Java 17 (17.0.9 · VexaLauncher)').locator('.java-row-path').textContent(), managedJava);
    assert.equal(await row('Java 21 (21.0.2 · Системная)').locator('.java-row-path').textContent(), homeJava);
    await page.getByRole('button', { name: 'Найти Java' }).click();
    await waitForToast(page, 'Список Java обновлён');

    await row('Java 21 (21.0.2 · Системная)').getByRole('button', { name: 'Выбрать' }).click();
    await waitForToast(page, 'Выбрана Java 21');
    assert.equal((await stored()).javaPath, homeJava);
    const chosen = row('Java 21 (21.0.2 · Системная)').getByRole('button', { name: 'Выбрана' });
    assert.equal(await chosen.getAttribute('aria-pressed'), 'true');
    await page.locator('.settings-card', { hasText: 'Java Runtime' }).scrollIntoViewIfNeeded();
    await shootBothThemes(page, 'settings-java');

    const field = page.getByLabel('Путь к Java');
    const check = page.getByRole('button', { name: 'Проверить', exact: true });
    await field.fill(`  ${managedJava} `);
    await check.click();
    await waitForToast(page, 'Выбрана Java 17 (17.0.9)');
    assert.equal((await stored()).javaPath, managedJava);
    await field.fill('/nope/java');
    await check.click();
    await waitForToast(page, 'Файл Java не найден: Исполняемый файл «/nope/java» не существует.');
    assert.equal((await stored()).javaPath, managedJava);
    assert.equal(await field.inputValue(), '/nope/java');
  });

  await t.test('diagnostics export: saved where the dialog says, then a closed dialog shows nothing', async () => {
    const target = join(dataHome, 'report.json');
    const exportButton = page.getByRole('button', { name: 'Экспорт отчёта' });
    await exportButton.click();
    await waitForToast(page, `Отчёт сохранён: ${target}`, 30000);
    await page.locator('.settings-card', { hasText: 'Диагностика и журнал' }).scrollIntoViewIfNeeded();
    await shootBothThemes(page, 'settings-diagnostics');
    const report = JSON.parse(await readFile(target, 'utf8'));
    assert.equal(report.product, 'VexaLauncher');
    assert.ok(report.javaInstallations.some((j) => j.version === '21.0.2'));
    const before = (await toastLog(page)).length;
    const answered = page.waitForResponse((r) => r.url().endsWith('/__vexa/invoke')
      && r.request().postData()?.includes('"diagnostics_export"'));
    await exportButton.click();
    assert.deepEqual(JSON.parse(await (await answered).text()), { ok: true, value: null });
    await pause(300);
    assert.equal((await toastLog(page)).length, before, 'a closed dialog shows nothing');
  });

  await t.test('catalogue address: the shell\'s three refusals, then a GitHub link stored as its raw address', async () => {
    const field = page.getByLabel('Адрес официального каталога (catalog.json)');
    const save = field.locator('xpath=..').getByRole('button', { name: 'Сохранить' });
    const refusals = [
      ['http://raw.githubusercontent.com/a/b/main/c.json', 'Некорректный адрес репозитория: Ссылка на каталог должна начинаться с https://'],
      ['https://example.com/catalog.json', 'Некорректный адрес репозитория: Каталог должен находиться на GitHub (raw.githubusercontent.com)'],
      ['не адрес', 'Некорректный адрес репозитория: Некорректная ссылка на каталог'],
    ];
    for (const [text, refusal] of refusals) {
      await field.fill(text);
      await save.click();
      await waitForToast(page, refusal);
      assert.equal(await field.inputValue(), text);
    }
    assert.equal((await stored()).catalogUrl, CATALOG_URL);
    await field.fill('https://github.com/me/catalog/blob/main/catalog.json?plain=1');
    await save.click();
    await waitForToast(page, 'Адрес каталога обновлён');
    const raw = 'https://raw.githubusercontent.com/me/catalog/main/catalog.json';
    assert.equal((await stored()).catalogUrl, raw);
    await page.waitForFunction((want) => document.querySelector('#settings-catalog-url').value === want, raw);
  });

  await t.test('repositories: the failing catalogue\'s own row, one per official pack and per saved source; a broken stored list is refused, then the removal saves', async () => {
    const rows = page.locator('.repo-row');
    await rows.first().waitFor();
    assert.deepEqual(await page.locator('.repo-row-line').allTextContents(), [
      'https://raw.githubusercontent.com/me/catalog/main/catalog.json',
      'Drevik23/vexa_north · ветка main · Официальный каталог',
      'Drevik23/skyblock · ветка main · Официальный каталог',
      'someone/vanilla-plus · ветка main · Пользовательский',
      `${BAD_REPO} · ветка main · Пользовательский`,
    ]);
    // Offline, the catalogue and every saved source say why they did not load; only the
    // saved ones can be removed.
    const catalogue = rows.filter({ hasText: 'Официальный каталог' }).first();
    assert.match(await catalogue.locator('.repo-row-status').textContent(), /^Не загружается — /);
    assert.equal(await catalogue.getByRole('button').count(), 0);
    for (const repo of ['someone/vanilla-plus', BAD_REPO]) {
      const row = rows.filter({ hasText: `${repo} · ветка` });
      assert.match(await row.locator('.repo-row-status').textContent(), /^Не загружается — /);
      await row.getByRole('button', { name: `Удалить репозиторий ${repo}` }).waitFor();
    }
    const remove = page.getByRole('button', { name: 'Удалить репозиторий someone/vanilla-plus' });
    assert.equal(await page.getByRole('button', { name: /^Удалить репозиторий Drevik23/ }).count(), 0);
    await remove.click();
    await waitForToast(page, `Некорректный репозиторий: ${BAD_REPO}`);
    assert.equal((await stored()).customRepos.length, 2);

    // Mended behind the page's back; the removal then reads the stored list afresh.
    const mended = await host.invoke('settings_update', {
      patch: { customRepos: [{ repo: 'someone/vanilla-plus', branch: 'main', path: 'ForLauncher/pack.json' }] },
    });
    assert.equal(mended.envelope.ok, true, JSON.stringify(mended));
    await remove.click();
    await waitForToast(page, 'Репозиторий someone/vanilla-plus удалён');
    assert.deepEqual((await stored()).customRepos, []);
  });

  await t.test('two quick edits both arrive, and the page shows the last answer', async () => {
    await page.getByRole('button', { name: '1600×900' }).click();
    await page.getByText('Запускать в полноэкранном режиме').click();
    const saved = await settingsWhere(dataHome, (s) => s.resolution.width === 1600 && s.resolution.fullscreen === false,
      'both edits');
    assert.deepEqual(saved.resolution, { width: 1600, height: 900, fullscreen: false });
    const shown = await page.evaluate(() => window.vexa.getSettings());
    assert.deepEqual(shown.value.resolution, saved.resolution);
    // The file holds the last edit before its answer reaches the page; until it does, the
    // box may still show the first answer's full screen.
    const fullscreen = page.getByRole('checkbox', { name: 'Запускать в полноэкранном режиме' });
    for (const until = Date.now() + 10000; await fullscreen.isChecked();) {
      assert.ok(Date.now() < until, 'the page never showed the last answer');
      await pause(50);
    }
  });

  await t.test('the release page, the console and the repository dialog open from the screen', async () => {
    await page.getByRole('button', { name: 'GitHub Releases' }).click();
    assert.equal(await hostPrinted(host, 'VEXA_TESTHOST open '),
      'VEXA_TESTHOST open https://github.com/Drevik23/Vexa_Launcher/releases');
    await page.getByRole('button', { name: 'Открыть консоль' }).click();
    const console = page.getByRole('region', { name: 'Консоль игры и лаунчера' });
    await console.waitFor();
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();
    await console.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Добавить GitHub' }).click();
    const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  // The page's slider stops at the machine's memory, so only a page told of a larger
  // machine can ask for more: app_info's answer is raised on its way to the page, the
  // refusal is the shell's own.
  await t.test('default memory above what the shell allows: its refusal, nothing saved', async (tt) => {
    const machine = (await host.invoke('app_info')).envelope.value.totalMemoryMb;
    if (memorySliderMax(machine + 8192) <= machine) {
      tt.skip('the slider never goes past a machine this large');
      return;
    }
    const bridge = (url) => url.pathname === '/__vexa/invoke';
    await page.route(bridge, async (route) => {
      if (route.request().postDataJSON()?.cmd !== 'app_info') return route.continue();
      const response = await route.fetch();
      const answer = await response.json();
      answer.value.totalMemoryMb += 8192;
      return route.fulfill({ response, json: answer });
    });
    const before = (await stored()).defaultMemoryMb;
    // The page drops its token from the address: it starts afresh from its first one.
    await page.goto('about:blank');
    await page.goto(host.pageUrl);
    await closeLoginDialog(page);
    await page.getByRole('button', { name: 'Настройки' }).click();
    const slider = page.getByLabel('Выделяемая ОЗУ по умолчанию');
    await page.waitForFunction((max) => Number(document.querySelector('input[type=range]')?.max) === max,
      memorySliderMax(machine + 8192));
    await slider.focus();
    await page.keyboard.press('End');
    await waitForToast(page, `Некорректный объём памяти: Укажите значение от 1024 до ${machine} МБ.`);
    assert.equal((await stored()).defaultMemoryMb, before);
    await page.unroute(bridge);
  });

  await t.test('no content-security-policy violation and no page error', async () => {
    assert.deepEqual(await cspViolations(), []);
    assert.deepEqual(problems.pageErrors, []);
  });
});
