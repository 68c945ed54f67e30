// What the page does at start is what its first screen shows. Looking for Java runs every
// Java the machine has: nothing starts one until a screen that shows the list opens (the
// settings, a pack's parameters) or the launch check needs it; a stand-in Java on
// JAVA_HOME notes each run in a file beside it. The closed console and downloads drawer
// are not drawn.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { closeLoginDialog, openWatchedPage, startOfflineHostAndBrowser, testHostBinary } from '../support/harness.mjs';
import { pause } from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

async function countingJava(home) {
  await mkdir(join(home, 'bin'), { recursive: true });
  const exe = join(home, 'bin', 'java');
  const runs = join(home, 'runs');
  await writeFile(exe, `#!/bin/sh\necho run >> '${runs}'\necho 'openjdk version "21.0.2" 2024-01-16' >&2\n`);
  await chmod(exe, 0o755);
  return runs;
}

const runCount = async (runs) => (existsSync(runs) ? (await readFile(runs, 'utf8')).split('\n').filter(Boolean).length : 0);

test('no Java runs at start-up; the settings screen and the pack parameters look for it', { skip, timeout: 120000 }, async (t) => {
  let runs;
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-java-', {
    async prepare(home) {
      runs = await countingJava(join(home, 'jdk-21'));
    },
    env: (home) => ({ JAVA_HOME: join(home, 'jdk-21') }),
  });
  const { page, problems } = await openWatchedPage(browser);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.locator('.library-entry').first().waitFor({ timeout: 20000 });
  // Time for anything the start might still start on its own.
  await pause(1500);
  assert.equal(await runCount(runs), 0, 'no Java started while the first screen shows');

  const logged = (await host.invoke('logs_get')).envelope.value.length;
  assert.ok(logged > 0, 'the start has logged lines');
  assert.equal(await page.locator('.console').count(), 0, 'the closed console is not drawn');
  assert.equal(await page.locator('.drawer-layer').count(), 0, 'the closed downloads drawer is not drawn');
  await page.getByRole('button', { name: /^Консоль/ }).click();
  await page.locator('.console.is-open .log-line').first().waitFor();
  await page.getByRole('button', { name: 'Свернуть консоль' }).click();
  await page.locator('.console.is-open').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.console').count(), 1, 'once opened, the console stays drawn and slides away');
  await page.getByRole('button', { name: /^Загрузки/ }).click();
  await page.locator('.drawer-layer.is-open').waitFor();
  await page.getByRole('button', { name: 'Закрыть панель загрузок' }).click();
  await page.locator('.drawer-layer.is-open').waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Параметры', exact: true }).click();
  await page.locator('option', { hasText: 'Java 21' }).first().waitFor({ state: 'attached', timeout: 15000 });
  assert.equal(await runCount(runs), 1, 'the pack parameters looked for Java once');

  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.locator('.java-row', { hasText: 'Java 21 (21.0.2' }).waitFor({ timeout: 15000 });
  assert.equal(await runCount(runs), 1, 'the list found once serves the settings screen too');
  await page.getByRole('button', { name: 'Найти Java' }).click();
  for (let i = 0; i < 100 && (await runCount(runs)) < 2; i++) await pause(100);
  assert.equal(await runCount(runs), 2, 'looking again is the user\'s to ask for');
  assert.deepEqual(problems.pageErrors, []);
});
