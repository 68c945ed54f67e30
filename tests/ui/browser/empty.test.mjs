// An empty catalogue: the advice, its retry, and a repository added from there.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes } from '../support/shots.mjs';
import { fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

test('an empty catalogue offers a retry and a repository of the player', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startWorldHost(t, binary, 'vexa-empty-', async (world) => {
    await world.catalog([]);
    await world.pack('someone/sky-islands', { id: 'sky-islands', name: 'Небесные острова' });
  });
  // The repository every installation starts with is gone from this player's list.
  assert.equal((await host.invoke('catalog_remove_repo', { repo: 'Drevik23/vexa_tfg' })).envelope.ok, true);
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.goto(host.pageUrl);
  await page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' }).getByRole('button', { name: 'Закрыть' }).click();

  await page.getByRole('heading', { name: 'Каталог сборок пуст' }).waitFor({ timeout: 20000 });
  assert.equal(await page.locator('.pack-footer').count(), 0);
  assert.deepEqual(await shootBothThemes(page, 'catalog-empty'), {});

  await page.locator('.pack-empty').getByRole('button', { name: 'Повторить' }).click();
  await page.getByRole('heading', { name: 'Каталог сборок пуст' }).waitFor();

  await page.getByRole('button', { name: 'Добавить репозиторий' }).click();
  const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
  await dialog.getByLabel('Репозиторий или URL').fill('someone/sky-islands');
  await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.locator('.pack-header-name', { hasText: 'Небесные острова' }).waitFor();
  assert.equal(await page.locator('.library-entry.is-selected .entry-name').textContent(), 'Небесные острова');
  assert.deepEqual(problems.pageErrors, []);
});
