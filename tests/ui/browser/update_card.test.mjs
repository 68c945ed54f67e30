// The settings screen's self-update card in each phase, against the real test host and a
// fake GitHub: a copy that cannot install itself (no known executable) stops at each
// step; a portable copy updates itself and ends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { chmod, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { RELEASE_API, assetUrl, releaseJson, startFakeGitHub } from '../support/fake_github.mjs';
import {
  closeLoginDialog, closedPort, launchBrowser, makeTempDir, openWatchedPage, removeDir, seedCatalogCache, startTestHost, testHostBinary,
} from '../support/harness.mjs';
import { recordToasts, shootBothThemes, writeSettings } from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

// A file large enough that a slow answer keeps the download running for a while.
const NEW_LAUNCHER = `#!/bin/sh\n# ${'x'.repeat(200000)}\nexit 0\n`;
const SLOW = { pieceSize: 2048, pieceDelayMs: 100 };

async function openSettings(browser, host) {
  const { page, problems, cspViolations } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Обновление VexaLauncher (GitHub Releases)' }).waitFor({ timeout: 15000 });
  const card = page.locator('.update-card');
  const check = card.getByRole('button', { name: /^(Проверить и обновить|Проверка…|Установка…)$/ });
  const shows = (text) => card.getByText(text, { exact: true }).waitFor({ timeout: 15000 });
  const shoot = (name) => shootBothThemes(page, `update-${name}`, { target: card });
  return { page, problems, cspViolations, card, check, shows, shoot };
}

async function startHost(t, github, prefix, extraArgs) {
  const dataHome = await makeTempDir(prefix);
  await seedCatalogCache(dataHome);
  await writeSettings(dataHome);
  const host = await startTestHost(binary, { dataHome, args: [...github.hostArgs(await closedPort()), ...extraArgs] });
  t.after(async () => {
    await host.stop();
    await removeDir(dataHome);
  });
  return { host, dataHome };
}

test('the update card in each phase from a fake GitHub release', { skip, timeout: 180000 }, async (t) => {
  const work = await makeTempDir('vexa-update-card-');
  const github = await startFakeGitHub(work);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await github.close();
    await removeDir(work);
  });

  await t.test('a copy that cannot install itself', async (tt) => {
    // No executable of its own: the mode is manual and nothing installs by itself.
    const { host, dataHome } = await startHost(tt, github, 'vexa-update-manual-', ['--executable', '']);
    const ui = await openSettings(browser, host);
    const version = (await host.invoke('app_info')).envelope.value.version;
    await ui.shows(`v${version} · Ручной / Dev`);
    assert.equal(await ui.check.isEnabled(), true);
    await ui.shoot('idle');

    github.serve(RELEASE_API, releaseJson(`v${version}`, []), { delayMs: 1500 });
    await ui.check.click();
    await ui.card.getByRole('button', { name: 'Проверка…' }).waitFor();
    assert.equal(await ui.check.isDisabled(), true);
    await ui.shoot('checking');
    await ui.shows(`Установлена актуальная версия лаунчера (v${version}).`);

    github.status(RELEASE_API, 500);
    await ui.check.click();
    await ui.shows('GitHub ответил HTTP 500.');
    await ui.shoot('error');

    github.remove(RELEASE_API);
    await ui.check.click();
    await ui.shows('Новых релизов пока нет.');
    await ui.shoot('up-to-date');

    const name = 'VexaLauncher-x86_64.AppImage';
    github.serve(RELEASE_API, releaseJson('v0.5.0', [{ name, bytes: NEW_LAUNCHER }], { notes: 'Что нового:\n- быстрее\n- надёжнее' }));
    github.serve(assetUrl('v0.5.0', name), NEW_LAUNCHER, SLOW);
    await ui.check.click();
    await ui.shows('Доступна версия v0.5.0 · VexaLauncher v0.5.0');
    await ui.shows(`${name} · 195 КБ`);
    assert.equal(await ui.card.locator('.update-notes').textContent(), 'Что нового:\n- быстрее\n- надёжнее');
    await ui.shoot('available');

    await ui.card.getByRole('button', { name: 'Скачать v0.5.0' }).click();
    await ui.page.waitForFunction(() => /^Загрузка v0\.5\.0: [1-9]\d*% · /.test(document.querySelector('.update-download-line')?.textContent ?? ''));
    assert.equal(await ui.check.isDisabled(), true);
    await ui.page.locator('.update-badge', { hasText: /^Обновление v0\.5\.0: \d+%$/ }).waitFor();
    await ui.shoot('downloading');
    await ui.card.getByRole('button', { name: 'Отменить' }).click();
    await ui.card.getByRole('button', { name: 'Скачать v0.5.0' }).waitFor();

    github.serve(assetUrl('v0.5.0', name), NEW_LAUNCHER);
    await ui.card.getByRole('button', { name: 'Скачать v0.5.0' }).click();
    await ui.shows(`Скачано: ${join(dataHome, 'VexaLauncher', 'updates', '0.5.0', name)}`);
    const resumed = github.requestsTo(assetUrl('v0.5.0', name)).at(-1);
    assert.match(resumed.range ?? '', /^bytes=[1-9]\d*-$/, 'the download resumes the cancelled one');
    await ui.shoot('downloaded');

    assert.deepEqual(await ui.cspViolations(), []);
    assert.deepEqual(ui.problems.pageErrors, []);
  });

  await t.test('a portable copy downloads, installs and ends', async (tt) => {
    const standIn = join(work, 'Vexa Launcher');
    await writeFile(standIn, '#!/bin/sh\nexit 0\n');
    await chmod(standIn, 0o755);
    const { host } = await startHost(tt, github, 'vexa-update-portable-', ['--executable', standIn]);
    const ui = await openSettings(browser, host);
    await ui.shows(`v${(await host.invoke('app_info')).envelope.value.version} · Portable (.AppImage)`);

    const name = 'VexaLauncher-Portable-x86_64.AppImage';
    github.serve(RELEASE_API, releaseJson('v0.5.0', [{ name, bytes: NEW_LAUNCHER }]));
    github.serve(assetUrl('v0.5.0', name), NEW_LAUNCHER, SLOW);
    // The check goes straight on to the download; cancelled, the release waits.
    await ui.check.click();
    await ui.card.getByRole('button', { name: 'Отменить' }).click();
    await ui.card.getByRole('button', { name: 'Обновить до v0.5.0' }).waitFor({ timeout: 15000 });
    await ui.shoot('available-auto');

    github.serve(assetUrl('v0.5.0', name), NEW_LAUNCHER);
    const exited = new Promise((resolve) => host.child.once('exit', resolve));
    await ui.card.getByRole('button', { name: 'Обновить до v0.5.0' }).click();
    await ui.shows('Устанавливается обновление v0.5.0 — лаунчер сейчас перезапустится…');
    await ui.card.getByRole('button', { name: 'Установка…' }).waitFor();
    await ui.page.waitForFunction(() => window.__toasts.includes('Устанавливается обновление v0.5.0 — перезапуск…'));
    assert.equal(await exited, 0, 'the launcher ends for its update script');
    await ui.shoot('installing');
  });
});
