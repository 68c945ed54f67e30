// The official catalogue's failure by its cause, as the library and the settings show it:
// the browser tests catalogue_causes_*.test.mjs run it with and without a cached catalogue.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { closeLoginDialog, openWatchedPage, seedCatalogCache, startOfflineHostAndBrowser } from './harness.mjs';
import { openSources } from './library_tools.mjs';
import { shootBothThemes } from './page_tools.mjs';
import { RAW, startWorldHost } from './world.mjs';

// The official catalogue by cause: GitHub out of reach, or serving a file that is missing,
// cut short, of the wrong type or in a legacy encoding. What the library shows and the
// catalogue's row in the settings. The reason is the one the host answers, whatever the
// reader's words.
const CATALOG_PATH = 'Drevik23/Vexa_Launcher/main/catalog/catalog.json';
const OFFLINE_BANNER = 'GitHub недоступен — показан кэш. Установленные сборки можно запускать автономно.';
export const CATALOG_CAUSES = [
  // [cause, what GitHub serves (undefined: no answer at all; null: no file), the empty
  //  library's heading, the start of the cache banner, the row's first word]
  ['refused', undefined, 'GitHub недоступен — каталог сборок не загружен', OFFLINE_BANNER, 'Не загружается'],
  ['404', null, 'Каталог сборок не загружен', 'Каталог сборок не загружен — показан кэш', 'Не загружается'],
  ['cut-short', '{"schemaVersion":1,\n"packs":[{"repo":"Drevik23/vexa_north"}', 'Каталог сборок не читается',
    'Каталог сборок не читается — показан кэш', 'Не читается'],
  ['wrong-type', '{"schemaVersion":1,"packs":"Drevik23/vexa_north"}', 'Каталог сборок не читается',
    'Каталог сборок не читается — показан кэш', 'Не читается'],
  ['not-utf8', Buffer.concat([Buffer.from('{"schemaVersion":1,"name":"'), Buffer.from([0xca, 0xe0, 0xf2]),
    Buffer.from('","packs":[]}')]), 'Каталог сборок не читается', 'Каталог сборок не читается — показан кэш', 'Не читается'],
];

// `t`: the test whose hosts these are; `cache`: whether a catalogue was saved before.
export async function eachCauseIsNamed(t, binary, cache) {
  const prepare = (home) => (cache ? seedCatalogCache(home) : rm(join(home, 'VexaLauncher', 'cache'), { recursive: true, force: true }));
  // Refused: every request goes to a closed port. The others: the fake GitHub serves
  // the file as the cause has it, read anew at each request.
  const offline = await startOfflineHostAndBrowser(t, binary, 'vexa-catalog-refused-', { prepare });
  let world = null;
  for (const [cause, served, heading, banner, rowWord] of CATALOG_CAUSES) {
    const name = `${cause}, ${cache ? 'with' : 'without'} a cache`;
    let { host, browser } = offline;
    if (served !== undefined) {
      world ??= await startWorldHost(t, binary, 'vexa-catalog-served-', async (w) => {
        // The fakes serve the hosts whose folders are there when they start.
        await mkdir(join(w.dir, RAW), { recursive: true });
        if (cache) await seedCatalogCache(join(w.dir, '..'));
      });
      ({ host, browser } = world);
      const file = join(world.world.dir, RAW, CATALOG_PATH);
      if (served === null) await rm(file, { force: true });
      else await world.world.put(RAW, CATALOG_PATH, served);
    }
    const answered = (await host.invoke('catalog_load')).envelope.value;
    assert.equal(answered.fromCache, cache, name);
    const reason = answered.catalogError;
    const { context, page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(host.pageUrl);
    await closeLoginDialog(page);
    if (cache) {
      const shown = page.locator('.banner', { hasText: 'показан кэш' });
      await shown.waitFor({ timeout: 20000 });
      const text = await shown.innerText();
      assert.ok(text.startsWith(banner), `${name}: ${text}`);
      if (cause === 'refused') assert.equal(await shown.locator('.banner-text').innerText(), OFFLINE_BANNER, name);
      else assert.ok(text.includes(reason), `${name}: ${text}`);
    } else {
      const empty = page.locator('.pack-empty');
      await empty.getByRole('heading', { name: heading, exact: true }).waitFor({ timeout: 20000 });
      assert.equal(await empty.locator('.pack-empty-reasons li').first().textContent(), reason, name);
    }
    await shootBothThemes(page, `catalog-${cause}-${cache ? 'cached' : 'uncached'}`);
    const card = await openSources(page);
    const row = card.locator('.repo-row', { hasText: 'Официальный каталог' }).first();
    assert.equal(await row.locator('.repo-row-status').textContent(), `${rowWord} — ${reason}`, name);
    if (cause !== 'refused') await shootBothThemes(page, `sources-catalog-${cause}-${cache ? 'cached' : 'uncached'}`, { target: card });
    assert.deepEqual(problems.pageErrors, [], name);
    await context.close();
  }
}
