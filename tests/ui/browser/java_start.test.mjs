// Extra JVM arguments as Java will read them, against the real test host, the fake
// network and the stand-in game run by the machine's JDK: a word that Java would take for
// the class to run is refused when it is saved (the settings screen and the pack's own
// parameters), and a start that Java itself gives up (an option it does not know) is
// reported as such, with Java's own reason, not as a crash of the game.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { readSettings, recordToasts, shootBothThemes, waitForToast } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game' : false;

const PLAYER = { login: 'alex', password: 'Pa55-alex' };
const PLAYER_ACCOUNT = { ...PLAYER, id: '0f1e2d3c4b5a69788796a5b4c3d2e1f0', name: 'Alex' };
const NORTH_REPO = 'Drevik23/vexa_north';
const keys = {};

const NOT_AN_OPTION = 'Некорректные JVM-аргументы: «b» — не JVM-аргумент: каждый JVM-аргумент начинается с «-». '
  + 'Значение с пробелом возьмите в кавычки, например -Dимя="a b".';

// The pack's error card once it shows, as the player reads it.
async function errorCard(page) {
  const card = page.locator('.pack-body .error-card');
  await card.waitFor({ timeout: 60000 });
  const part = (name) => card.locator(`.error-card-${name}`).textContent();
  return { title: await part('title'), message: await part('message'), hint: await part('hint') };
}

async function buildWorld(world) {
  await world.catalog([NORTH_REPO]);
  keys.north = await world.pack(NORTH_REPO, {
    id: 'vexa-north', name: 'Северные земли', version: '1.4.2', loader: { type: 'vanilla' },
  }, { files: [{ path: 'mods/core.jar', body: 'core' }] });
}

test('JVM arguments that Java cannot read, and Java that does not start', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, fakes, dataHome } = await startWorldHost(t, binary, 'vexa-jvm-', buildWorld, {
    users: [PLAYER_ACCOUNT],
  });
  // Minecraft whose client is the stand-in game, run by the machine's Java.
  const { javaPath } = await fakes.send({ op: 'runnable' });
  assert.equal((await host.invoke('settings_update', { patch: { javaPath } })).envelope?.ok, true);
  assert.equal((await host.invoke('auth_login', PLAYER)).envelope?.ok, true);

  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  const main = page.locator('.pack-footer .btn-main');
  const long = { timeout: 60000 };
  const packTab = (name) => page.getByRole('navigation', { name: 'Разделы сборки' }).getByRole('button', { name });
  await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
  await main.filter({ hasText: 'Установить сборку' }).waitFor(long);
  await main.click();
  await main.filter({ hasText: 'Играть' }).waitFor(long);

  await t.test('the settings screen refuses a value cut at its blank', async () => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    const field = page.getByLabel('Дополнительные JVM-аргументы по умолчанию');
    await field.fill('-Dx=a b');
    await field.locator('xpath=..').getByRole('button', { name: 'Сохранить' }).click();
    await waitForToast(page, NOT_AN_OPTION);
    await page.locator('.toast.toast-warn', { hasText: '«b» — не JVM-аргумент' }).last().waitFor();
    assert.equal(await field.inputValue(), '-Dx=a b', 'the edit stays for the player to fix');
    assert.equal((await readSettings(dataHome)).extraJvmArgs, '');
    await shootBothThemes(page, 'jvm-refused-settings');

    await field.fill('-Dx="a b"');
    await field.locator('xpath=..').getByRole('button', { name: 'Сохранить' }).click();
    await waitForToast(page, 'JVM-аргументы сохранены');
    assert.equal((await readSettings(dataHome)).extraJvmArgs, '-Dx="a b"');
  });

  await t.test('the pack\'s own parameters refuse it as well', async () => {
    await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
    await packTab('Параметры').click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill('-Dx=a b');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await waitForToast(page, NOT_AN_OPTION);
    await page.locator('.toast.toast-warn', { hasText: '«b» — не JVM-аргумент' }).last().waitFor();
    assert.equal((await readSettings(dataHome)).packOverrides[keys.north], undefined);
    await shootBothThemes(page, 'jvm-refused-pack');
  });

  await t.test('Java that refuses an option is reported as not started, with its reason', async () => {
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    // Option-shaped, so it is saved; Java 17 no longer knows it.
    await field.fill('-XX:+UseConcMarkSweepGC');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await waitForToast(page, 'JVM-аргументы сборки сохранены');
    await packTab('Обзор').click();
    await main.click();

    assert.deepEqual(await errorCard(page), {
      title: 'Java не запустилась',
      message: 'Java сообщила: «Unrecognized VM option \'UseConcMarkSweepGC\'»',
      hint: 'Проверьте дополнительные JVM-аргументы (в настройках и в параметрах сборки) и выбранную Java. '
        + 'Весь вывод Java — в консоли.',
    });
    await main.filter({ hasText: 'Повторить' }).waitFor();
    assert.match(await page.locator('.footer-status').textContent(), /^Ошибка·/);
    // No crash: no crash banner, no crash mark on the console, no report asked for.
    assert.equal(await page.locator('.banner', { hasText: 'Последний запуск завершился с ошибкой' }).count(), 0);
    assert.equal(await page.locator('.tb-btn', { hasText: 'краш' }).count(), 0);
    await shootBothThemes(page, 'java-did-not-start', { toasts: false });

    // Java's own lines are in the console, as warnings of the game's scope.
    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.locator('.console.is-open .log-line', { hasText: 'Unrecognized VM option' }).first().waitFor();
    assert.equal(await page.locator('.console .crash-card').count(), 0);
    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.waitForFunction(() => !document.querySelector('.console.is-open'));
  });

  await t.test('once the parameters are fixed, "Повторить" starts the game', async () => {
    await packTab('Параметры · изм.').click();
    await page.getByRole('button', { name: 'Сбросить к общим' }).click();
    await waitForToast(page, 'Параметры сборки сброшены к общим');
    await packTab('Обзор').click();
    await page.locator('.pack-body .error-card').getByRole('button', { name: 'Повторить' }).click();
    await page.locator('.pack-body .error-card').waitFor({ state: 'detached', ...long });
    await main.filter({ hasText: 'Играть' }).waitFor(long);
  });

  await t.test('a wrapper that closed the arguments\' descriptor is named, with what to do', async () => {
    // A wrapper that closes what it inherited before it runs Java, as sudo or firejail do.
    const wrapper = path.join(dataHome, 'closing-java');
    writeFileSync(wrapper, `#!/bin/bash\nexec '${javaPath}' "$@" 100<&-\n`, { mode: 0o755 });
    assert.equal((await host.invoke('settings_update', { patch: { javaPath: wrapper } })).envelope?.ok, true);
    await main.click();

    assert.deepEqual(await errorCard(page), {
      title: 'Java не получила аргументы запуска',
      message: 'Программа между лаунчером и Java (обёртка вроде sudo или firejail) закрыла дескриптор 100, '
        + 'через который Java получает аргументы запуска. '
        + 'Java сообщила: «Error: could not open `/proc/self/fd/100\'»',
      hint: 'Укажите в настройках (или в параметрах сборки) саму Java — файл bin/java в её папке — '
        + 'либо настройте обёртку так, чтобы она передавала Java открытый дескриптор 100.',
    });
    await main.filter({ hasText: 'Повторить' }).waitFor();
    const viewport = page.viewportSize();
    await page.setViewportSize({ width: 1366, height: 768 });
    await shootBothThemes(page, 'java-descriptor-closed', { toasts: false });
    await page.setViewportSize(viewport);

    assert.equal((await host.invoke('settings_update', { patch: { javaPath } })).envelope?.ok, true);
    const card = page.locator('.pack-body .error-card');
    await card.getByRole('button', { name: 'Повторить' }).click();
    await card.waitFor({ state: 'detached', ...long });
    await main.filter({ hasText: 'Играть' }).waitFor(long);
  });

  await t.test('no page error', () => {
    assert.deepEqual(problems.pageErrors, []);
  });
});
