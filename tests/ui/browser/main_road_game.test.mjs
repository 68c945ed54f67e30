// The player's main road through the page, its second half, against the real test host
// and the fakes (support/road.mjs): a player's edit meeting a new version in the conflict
// dialog, Play with the game's output in the console, a crash and its report, the pack's
// own parameters, joining the server from the servers screen, the console's tools, and a
// failed check with its error card. The first half: main_road.test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { hostPrinted } from '../support/harness.mjs';
import { testHostBinary } from '../support/harness.mjs';
import {
  NORTH_HOST, chooseMachineJava, keys, mainLabels, openRoadPage, publishNorth, release, signIn, startRoad,
} from '../support/road.mjs';
import { fakesBinary } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game' : false;

test('the main road: the game', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, world, dataHome, instance } = await startRoad(t, binary, 'vexa-road-game-');
  const road = await openRoadPage(t, { host, browser });
  const {
    page, problems, shoot, toast, main, footerStatus, drawer, errorCard, northEntry, long, openDrawer, closeDrawer,
    closeConsole, gameEnds, waitForGameEnd, packTab, step,
  } = road;

  await step('signed in with the machine\'s Java, the pack installed', async () => {
    await signIn(road);
    await page.getByText('Мои сборки (3)').waitFor({ timeout: 20000 });
    await chooseMachineJava(road);
    await main.filter({ hasText: 'Установить сборку' }).click();
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    assert.equal(await footerStatus.textContent(), 'Готова·v1.4.2');
  });

  await step('a player\'s edit meets a new version: the conflict dialog, then Play', async () => {
    await writeFile(join(instance, 'config', 'options.toml'), 'render_distance = 32\n');
    // The game runs until the test lets it end, so its running state can be seen.
    const letGameEnd = join(instance, 'let-the-game-end');
    await packTab('Параметры').click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill('-Dstandin.waitFor=let-the-game-end');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('JVM-аргументы сборки сохранены');
    await packTab('Обзор').click();

    await publishNorth(world, '1.5.0');
    await page.getByRole('button', { name: 'Обновить каталог' }).click();
    await main.filter({ hasText: 'Обновить и играть' }).waitFor(long);
    assert.equal(await footerStatus.textContent(), 'Требуется обновление·v1.4.2 → v1.5.0');
    assert.equal(await northEntry.locator('.tooltip').textContent(), 'Доступна версия v1.5.0');
    await shoot('pack-update-available');

    await main.click();
    const dialog = page.getByRole('dialog', { name: 'Конфликт изменённых файлов — Северные земли' });
    await dialog.waitFor(long);
    assert.equal(await main.textContent(), 'Решить конфликты');
    await page.locator('.banner', { hasText: 'Найдены локальные изменения в файлах сборки (1)' }).waitFor();
    const cards = dialog.locator('.conflict-card');
    assert.equal(await cards.count(), 1);
    await cards.getByText('config/options.toml').waitFor();
    await cards.getByText('Изменён игроком').waitFor();
    await cards.getByText('Оставить мою версию').click();
    await shoot('conflict-dialog');
    await dialog.getByRole('button', { name: 'Применить и запустить' }).click();
    await dialog.waitFor({ state: 'detached' });

    await main.filter({ hasText: 'Игра запущена' }).waitFor(long);
    assert.equal(await page.getByRole('button', { name: 'Проверить', exact: true }).isDisabled(), true);
    await page.locator('.tb-btn', { hasText: 'Консоль' }).locator('.tb-note', { hasText: '· активна' }).waitFor();
    assert.equal(await footerStatus.textContent(), 'В игре·v1.5.0');
    await shoot('pack-running');
    // The player's choice held; the pack's own files moved on.
    assert.equal(await readFile(join(instance, 'config', 'options.toml'), 'utf8'), 'render_distance = 32\n');
    assert.equal(await readFile(join(instance, 'mods', 'core.jar'), 'utf8'), 'core 1.5.0');

    // "Игра запущена" opens the console, where the game's output arrives, its session masked.
    await main.click();
    await page.locator('.console.is-open').waitFor();
    await page.getByRole('button', { name: 'Minecraft', exact: true }).click();
    const lines = page.locator('.console .log-line');
    await lines.filter({ hasText: 'Stand-in game for Steve' }).waitFor(long);
    await lines.filter({ hasText: 'Session <скрыто> ready' }).waitFor();
    await writeFile(letGameEnd, '');
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await lines.filter({ hasText: /завершился с кодом/ }).waitFor();
    const sessions = JSON.parse(await readFile(join(dataHome, 'VexaLauncher', 'auth_sessions.json'), 'utf8'));
    const token = sessions.accounts[0].accessToken;
    assert.ok(token.length > 8);
    assert.equal((await page.content()).includes(token), false, 'the session token reaches the page');
    await shoot('console-game');
    await page.getByRole('button', { name: 'Все', exact: true }).click();
    await closeConsole();
  });

  await step('a crash: its banner, and its report in the console', async () => {
    await packTab('Параметры').click();
    await page.getByLabel('Дополнительные JVM-аргументы для этой сборки').fill('-Dstandin.crash=boom -Dstandin.exit=1');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('JVM-аргументы сборки сохранены');
    await packTab('Обзор').click();

    await main.click();
    const banner = page.locator('.banner', { hasText: 'Последний запуск завершился с ошибкой (код 1)' });
    await banner.waitFor(long);
    await page.locator('.tb-btn.is-danger', { hasText: 'Консоль· краш' }).waitFor();
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await banner.getByRole('button', { name: 'Открыть отчёт' }).click();
    const crash = page.locator('.console.is-open .crash-card');
    await crash.locator('.crash-title', { hasText: /^Краш-репорт Северные земли \(код 1\) · \d\d:\d\d:\d\d$/ }).waitFor();
    await crash.locator('.crash-text', { hasText: '// boom' }).waitFor();
    await shoot('console-crash');

    await crash.getByRole('button', { name: 'crash-reports/' }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${join(instance, 'crash-reports')}`);
    await crash.getByRole('button', { name: 'Скрыть' }).click();
    await crash.waitFor({ state: 'detached' });
    await banner.waitFor({ state: 'detached' });
    await closeConsole();
  });

  await step('the pack parameters: a refused JVM save warns, then the reset', async () => {
    await packTab('Параметры · изм.').click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill(`-Dx=${'a'.repeat(2000)}`);
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await page.locator('.toast.toast-warn', { hasText: 'Некорректные JVM-аргументы' }).waitFor();
    assert.equal(await field.inputValue(), `-Dx=${'a'.repeat(2000)}`);
    assert.equal((await host.invoke('settings_get')).envelope.value.packOverrides[keys.north].extraJvmArgs,
      '-Dstandin.crash=boom -Dstandin.exit=1');
    await shoot('pack-params');

    await page.getByRole('button', { name: 'Сбросить к общим' }).click();
    await toast('Параметры сборки сброшены к общим');
    await packTab('Параметры').waitFor();
    assert.equal(await field.inputValue(), '');
  });

  await step('"Запустить и зайти" on the servers screen starts the game joining the server', async () => {
    await rm(join(instance, 'stand-in-args.bin'), { force: true });
    const ends = await gameEnds();
    await page.getByRole('button', { name: 'Все серверы' }).click();
    const row = page.locator('.server-row', { hasText: 'Северные земли' });
    await row.getByRole('button', { name: 'Запустить и зайти' }).click();
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    await waitForGameEnd(ends);
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    const args = (await readFile(join(instance, 'stand-in-args.bin'), 'utf8')).split('\0');
    assert.equal(args[args.indexOf('--quickPlayMultiplayer') + 1], NORTH_HOST);
    assert.equal(args[args.indexOf('--username') + 1], 'Steve');
  });

  await step('the console: filters, search, copy and clear, while new entries keep arriving', async () => {
    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.locator('.console.is-open').waitFor();
    const lines = page.locator('.console .log-line');
    await page.getByRole('button', { name: 'Лаунчер', exact: true }).click();
    assert.ok((await lines.count()) > 0);
    assert.equal(await page.locator('.console .log-scope', { hasText: '[minecraft]' }).count(), 0);
    await page.getByRole('button', { name: 'Ошибки', exact: true }).click();
    // The stand-in game's error stream is a warning of the game's scope.
    await lines.filter({ hasText: 'stand-in warning' }).first().waitFor();
    for (const level of await lines.evaluateAll((all) => all.map((l) => l.querySelector('.log-scope').className))) {
      assert.match(level, /tone-(danger|warn)/);
    }
    await page.getByRole('button', { name: 'Все', exact: true }).click();
    await page.getByLabel('Поиск в логах').fill('MINECRAFT');
    await lines.filter({ hasText: 'Stopping!' }).first().waitFor();
    for (const line of await lines.allTextContents()) assert.match(line.toLowerCase(), /minecraft/);
    await page.getByLabel('Поиск в логах').fill('');

    await page.getByRole('button', { name: 'Копировать', exact: true }).click();
    await toast('Логи скопированы в буфер обмена');

    await page.getByRole('button', { name: 'Очистить', exact: true }).click();
    await page.getByText('Нет записей по выбранному фильтру. Запустите игру или проверьте файлы сборки.').waitFor();
    // The test host notes each native dialog in the log: a new entry arrives.
    await page.evaluate(() => window.vexa.pickDirectory());
    await lines.filter({ hasText: 'отменён' }).waitFor();
    await closeConsole();
  });

  await step('a check that cannot reach the manifest shows its error card; its retry plays', async () => {
    await publishNorth(world, '1.5.0', { manifestUrl: `https://github.com/${release('1.5.0')}gone.json` });
    await packTab('Обзор').click();
    await page.getByRole('button', { name: 'Проверить', exact: true }).click();
    await errorCard.waitFor(long);
    assert.equal(await main.textContent(), 'Повторить');
    assert.match(await footerStatus.textContent(), /^Ошибка·/);
    await shoot('pack-error');

    await publishNorth(world, '1.5.0');
    const ends = await gameEnds();
    await errorCard.getByRole('button', { name: 'Повторить' }).click();
    await errorCard.waitFor({ state: 'detached' });
    await waitForGameEnd(ends);
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await openDrawer();
    await drawer.locator('.drawer-row', { hasText: 'Игра запущена' }).first().waitFor();
    await closeDrawer();
  });
  await step('the main button went through the states of the game', async () => {
    const seen = new Set(await mainLabels(page));
    for (const label of ['Установить сборку', 'Играть', 'Обновить и играть', 'Решить конфликты', 'Запуск игры…', 'Игра запущена',
      'Проверка…', 'Повторить']) {
      assert.ok(seen.has(label), `"${label}" never shown; seen: ${[...seen].join(', ')}`);
    }
  });

  await step('no page error', async () => {
    assert.deepEqual(problems.pageErrors, []);
  });
});
