// What Play's card says when the game cannot start, against the real test host, the fake
// network and the stand-in game run by the machine's JDK: a folder that cannot take the
// arguments for Java (the host runs on a system that makes no file in memory, under a
// filter that answers as a file system without unnamed files, a read-only one or a
// failing disk would), told in Russian alone; and a chosen Java of another major, with
// the fix where the player chose it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { constants } from 'node:os';
import path from 'node:path';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes } from '../support/page_tools.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const noUnnamedFiles = process.env.VEXA_NO_UNNAMED_FILES_BIN
  || (process.env.VEXA_BINARY_DIR && path.join(process.env.VEXA_BINARY_DIR, 'tests/support/vexa-no-unnamed-files'));
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game'
    : !noUnnamedFiles || spawnSync(noUnnamedFiles, ['/bin/true']).status !== 0
      ? 'the system lets no filter refuse a call' : false;

const PLAYER = { login: 'alex', password: 'Pa55-alex' };
const PLAYER_ACCOUNT = { ...PLAYER, id: '0f1e2d3c4b5a69788796a5b4c3d2e1f0', name: 'Alex' };
const NORTH_REPO = 'Drevik23/vexa_north';
const keys = {};
const long = { timeout: 60000 };

async function buildWorld(world) {
  await world.catalog([NORTH_REPO]);
  keys.north = await world.pack(NORTH_REPO, {
    id: 'vexa-north', name: 'Северные земли', version: '1.4.2', loader: { type: 'vanilla' },
  }, { files: [{ path: 'mods/core.jar', body: 'core' }] });
}

// The pack's error card as the player reads it, once it is not `before` (a card shown
// earlier, which another press of «Повторить» replaces).
async function errorCard(page, before = null) {
  // Read at once, so that no part of a card being replaced is taken with another's.
  const read = () => page.evaluate(() => {
    const card = document.querySelector('.pack-body .error-card');
    const part = (name) => card?.querySelector(`.error-card-${name}`)?.textContent ?? null;
    return card ? { title: part('title'), message: part('message'), hint: part('hint') } : null;
  });
  let shown = null;
  for (const deadline = Date.now() + long.timeout; Date.now() < deadline;) {
    shown = await read();
    if (shown && JSON.stringify(shown) !== JSON.stringify(before)) return shown;
    await page.waitForTimeout(100);
  }
  throw new Error(`no new error card: ${JSON.stringify(shown)}`);
}

// A host whose folders refuse an unnamed file with `error`, the pack installed with the
// stand-in game's Java, and the page open on it.
async function installedUnder(t, error) {
  const { host, browser, fakes, dataHome } = await startWorldHost(t, binary, 'vexa-causes-', buildWorld, {
    users: [PLAYER_ACCOUNT], wrapper: [noUnnamedFiles, `--error=${error}`],
  });
  const { javaPath } = await fakes.send({ op: 'runnable' });
  assert.equal((await host.invoke('settings_update', { patch: { javaPath } })).envelope?.ok, true);
  assert.equal((await host.invoke('auth_login', PLAYER)).envelope?.ok, true);
  const { installDir } = (await host.invoke('settings_get')).envelope.value;

  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  const main = page.locator('.pack-footer .btn-main');
  await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
  await main.filter({ hasText: 'Установить сборку' }).waitFor(long);
  await main.click();
  await main.filter({ hasText: 'Играть' }).waitFor(long);
  const serviceFolder = path.join(installDir, 'instances', keys.north, '.vexalauncher');
  return { host, page, problems, main, javaPath, dataHome, serviceFolder };
}

// The installation folder's file system holds no unnamed file (NFS, FAT32, exFAT, NTFS
// through FUSE) or is mounted read-only (NTFS while Windows hibernates): Play stops with
// the cause in Russian and what to do, naming the button the player then sees.
const fileSystems = [
  {
    name: 'a folder that holds no unnamed file for the arguments is named, with what to do',
    error: constants.errno.EOPNOTSUPP,
    cause: 'не хранит безымянных файлов (так бывает с NFS, FAT32, exFAT и NTFS).',
    hint: 'Выберите в настройках папку установки на диске с файловой системой Linux (ext4, btrfs или xfs) '
      + 'и нажмите «Повторить».',
    shot: 'arguments-no-unnamed-file',
  },
  {
    name: 'a read-only file system for the arguments is named, with how to make it writable',
    error: constants.errno.EROFS,
    cause: 'подключена только для чтения.',
    hint: 'Подключите её заново с правом записи (если это раздел Windows — полностью выключите Windows, без '
      + 'гибернации и быстрого запуска) или выберите в настройках папку установки на другом диске и нажмите '
      + '«Повторить».',
    shot: 'arguments-read-only',
  },
];
for (const c of fileSystems) {
  test(c.name, { skip, timeout: 240000 }, async (t) => {
    const { page, problems, main, serviceFolder } = await installedUnder(t, c.error);
    await main.click();
    assert.deepEqual(await errorCard(page), {
      title: 'Не удалось запустить Minecraft',
      message: `Не удалось передать Java аргументы запуска: файловая система папки «${serviceFolder}» ${c.cause}`,
      hint: c.hint,
    });
    await main.filter({ hasText: 'Повторить' }).waitFor();
    await shootBothThemes(page, c.shot, { toasts: false });
    assert.deepEqual(problems.pageErrors, []);
  });
}

test('a failing disk is told in Russian alone; a Java of another major names the fix where it was chosen',
  { skip, timeout: 240000 }, async (t) => {
    const { host, page, problems, main, javaPath, dataHome, serviceFolder } =
      await installedUnder(t, constants.errno.EIO);
    // A Java 8 as "java -version" reports it.
    const java8 = path.join(dataHome, 'jdk8', 'bin', 'java');
    mkdirSync(path.dirname(java8), { recursive: true });
    writeFileSync(java8, '#!/bin/sh\necho \'openjdk version "1.8.0_392"\' >&2\n', { mode: 0o755 });
    const incompatible = {
      title: 'Несовместимая версия Java',
      message: 'Выбрана Java 8 (1.8.0_392), а для этой сборки требуется Java 17.',
    };
    let shown = null;

    await t.test('chosen in the launcher\'s settings: automatic Java there, or Java 17', async () => {
      assert.equal((await host.invoke('settings_update', { patch: { javaPath: java8 } })).envelope?.ok, true);
      await main.click();
      shown = await errorCard(page);
      assert.deepEqual(shown, {
        ...incompatible,
        hint: 'Включите в настройках лаунчера автоматический выбор Java (очистите путь к Java и нажмите '
          + '«Проверить») или выберите Java 17 — там или в параметрах сборки.',
      });
      await shootBothThemes(page, 'java-8-from-settings', { toasts: false });
    });

    await t.test('chosen in the pack\'s parameters: Java 17 there, or the launcher\'s setting when it fits',
      async () => {
        const patch = { javaPath, packOverrides: { [keys.north]: { javaPath: java8 } } };
        assert.equal((await host.invoke('settings_update', { patch })).envelope?.ok, true);
        await main.filter({ hasText: 'Повторить' }).click();
        shown = await errorCard(page, shown);
        assert.deepEqual(shown, {
          ...incompatible,
          hint: 'Выберите в параметрах сборки Java 17 или «Авто / из общих настроек» — второе поможет, если в '
            + 'настройках лаунчера Java выбирается автоматически или выбрана Java 17.',
        });
        await shootBothThemes(page, 'java-8-from-pack', { toasts: false });
      });

    await t.test('with a fitting Java, the failing disk for the arguments', async () => {
      assert.equal((await host.invoke('settings_update', { patch: { packOverrides: {} } })).envelope?.ok, true);
      await main.filter({ hasText: 'Повторить' }).click();
      assert.deepEqual(await errorCard(page, shown), {
        title: 'Не удалось запустить Minecraft',
        message: 'Не удалось передать Java аргументы запуска: ошибка ввода-вывода на диске с папкой '
          + `«${serviceFolder}»: диск или его подключение неисправны.`,
        hint: 'Проверьте диск (кабель, подключение, проверку ошибок) или выберите в настройках папку установки на '
          + 'другом диске и нажмите «Повторить».',
      });
      await shootBothThemes(page, 'arguments-failing-disk', { toasts: false });
    });

    await t.test('no page error', () => {
      assert.deepEqual(problems.pageErrors, []);
    });
  });
