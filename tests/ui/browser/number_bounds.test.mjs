// A number out of range in a pack's manifest, as the player reads it on the pack: a file
// size is a non-negative integer, and its limit (the largest 64-bit number) is no number
// anyone types, so the text does not print it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes } from '../support/page_tools.mjs';
import { RAW, fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const NORTH = 'Drevik23/vexa_north';

test('a manifest whose file has a negative size: the install fails on the pack with the field and what it takes', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startWorldHost(t, binary, 'vexa-bounds-', async (world) => {
    await world.catalog([NORTH]);
    const key = { id: 'vexa-north', name: 'Северные земли', version: '1.0.0', loader: { type: 'vanilla' } };
    await world.pack(NORTH, key);
    // The published manifest, its one file's size spoilt (a hand edit).
    await world.put(RAW, `${NORTH}/main/ForLauncher/manifest.json`, {
      schemaVersion: 1, packId: key.id, version: key.version, minecraft: '1.20.1', loader: key.loader,
      files: [{
        path: 'mods/core.jar', size: -1, sha256: 'a'.repeat(64), mode: 'managed', required: true,
        source: { url: `https://github.com/${NORTH}/releases/download/1.0.0/mods/core.jar` },
      }],
    });
  });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor({ timeout: 20000 });
  const main = page.locator('.pack-footer .btn-main');
  await main.filter({ hasText: 'Установить сборку' }).click();

  const card = page.locator('.pack-body .error-card', { hasText: 'Некорректный JSON манифеста' });
  await card.waitFor({ timeout: 60000 });
  const text = await card.textContent();
  assert.ok(text.includes('поле «files[0].size»: целое число «-1» вне допустимого диапазона, '
    + 'ожидается неотрицательное целое число'), text);
  assert.ok(!text.includes('18446744073709551615'), text);
  await shootBothThemes(page, 'manifest-size-out-of-range');
  assert.deepEqual(problems.pageErrors, []);
});
