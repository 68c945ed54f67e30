// The first seconds after start, in each theme: one look from the first painted frame on,
// no made-up version, and the loading view (never the empty-catalogue advice) until the
// first catalog_load has answered. Screenshots of those seconds go to ui-screenshots/.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  openWatchedPage, screenshotDir, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

const BACKGROUND = { dark: 'rgb(11, 15, 14)', light: 'rgb(238, 243, 240)' };

// Records, for every frame the page renders until the test says stop, its theme, its
// background and the texts that matter at start.
function recordFrames() {
  window.__frames = [];
  const started = performance.now();
  const sample = () => {
    const root = document.documentElement;
    const body = document.body;
    window.__frames.push({
      t: Math.round(performance.now() - started),
      theme: root.dataset.theme ?? null,
      background: body ? getComputedStyle(body).backgroundColor : null,
      version: document.querySelector('.titlebar-version')?.textContent ?? null,
      emptyAdvice: Boolean(body && body.textContent.includes('Каталог сборок пуст')),
      loading: Boolean(body && /Загрузка каталога…|Загружаем каталог сборок…/.test(body.textContent)),
      packs: document.querySelectorAll('.library-entry').length,
      rendered: Boolean(document.querySelector('.app')),
    });
    if (!window.__stopFrames) requestAnimationFrame(sample);
  };
  requestAnimationFrame(sample);
}

// Right after the navigation commits, the browser may have no frame of the new page to
// capture yet and refuses with a protocol error: tried again until it has one.
async function screenshotOnceDrawn(page, path) {
  for (const until = Date.now() + 20000; ;) {
    try {
      return await page.screenshot({ path });
    } catch (err) {
      if (!/Protocol error/.test(String(err?.message)) || Date.now() > until) throw err;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}

for (const theme of ['dark', 'light']) {
  test(`the first seconds in the ${theme} theme`, { skip, timeout: 120000 }, async (t) => {
    const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-start-');
    const stored = await host.invoke('settings_update', { patch: { theme } });
    assert.equal(stored.envelope?.ok, true, JSON.stringify(stored));
    const version = (await host.invoke('app_info')).envelope.value.version;

    const { page, problems } = await openWatchedPage(browser, { colorScheme: theme });
    await page.addInitScript(recordFrames);
    const dir = await screenshotDir();
    const loaded = page.goto(host.pageUrl, { waitUntil: 'commit' });
    await loaded;
    const shots = [];
    const begun = Date.now();
    for (const at of [0, 150, 400, 900, 2000]) {
      const wait = begun + at - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const path = join(dir, `start-${theme}-${String(at).padStart(4, '0')}ms.png`);
      await screenshotOnceDrawn(page, path);
      shots.push(path);
    }
    for (const path of shots) console.log(`screenshot: ${path}`);
    // Recorded until the page shows its packs and its version, however busy the machine.
    await page.waitForFunction(() => window.__frames.some((f) => f.packs > 0 && f.version), null, { timeout: 60000 });
    const frames = await page.evaluate(() => {
      window.__stopFrames = true;
      return window.__frames;
    });

    const painted = frames.filter((f) => f.background !== null);
    assert.ok(painted.length > 0);
    // Frames before the page's script ran carry no theme name; the style sheet then follows
    // the colour scheme, and the background check below holds them to the same look.
    assert.deepEqual([...new Set(painted.map((f) => f.theme).filter(Boolean))], [theme], 'one theme throughout');
    assert.deepEqual([...new Set(painted.map((f) => f.background))], [BACKGROUND[theme]], 'one background');
    assert.deepEqual([...new Set(frames.map((f) => f.version).filter(Boolean))], [`v${version}`]);
    assert.equal(frames.filter((f) => f.emptyAdvice).length, 0, 'the empty-catalogue advice never shows');
    const firstPacks = frames.findIndex((f) => f.packs > 0);
    assert.ok(firstPacks >= 0);
    const beforePacks = frames.slice(0, firstPacks).filter((f) => f.rendered);
    assert.ok(beforePacks.every((f) => f.loading), 'the loading view until the packs arrive');
    assert.deepEqual(problems.pageErrors, []);

    // The page's one typeface is the embedded one.
    assert.equal(await page.evaluate(() => document.fonts.ready.then(() => document.fonts.check('13px "Inter Variable"', 'Мои сборки'))), true);
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family);
    });
    assert.ok(fonts.includes('Inter Variable'), JSON.stringify(fonts));

    // Long names stay readable in full.
    const entry = page.locator('.library-entry .entry-name').first();
    assert.equal(await entry.getAttribute('title'), await entry.textContent());
    assert.equal(await page.locator('.pack-header-name').getAttribute('title'), await entry.textContent());
  });
}
