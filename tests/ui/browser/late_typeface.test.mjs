// A busy machine: the page's typeface arrives late. The page's first frame sets its title
// bar's texts in it all the same, as the window drew that bar before the page, and a label
// kept as wide as its widest text is measured in it. A typeface that never comes holds
// the page back for a while, not for good.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  closeLoginDialog, openWatchedPage, sourceDir, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';
import { pause } from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

// The style sheet's embedded typefaces, each named by an address of its own whose
// requests wait until the test lets them go.
async function holdTypefaces(page) {
  const typefaces = [];
  const held = [];
  await page.route('**/assets/app.css', async (route) => {
    const response = await route.fetch();
    const css = (await response.text()).replace(/url\(data:font\/woff2;base64,([^)]*)\)/g, (_, data) => {
      typefaces.push(Buffer.from(data, 'base64'));
      return `url(/__late-typeface/${typefaces.length - 1}.woff2)`;
    });
    await route.fulfill({ response, body: css });
  });
  await page.route('**/__late-typeface/*', (route) => {
    held.push(route);
  });
  return {
    typefaces,
    async asked() {
      for (let waited = 0; held.length < 2; waited += 50) {
        assert.ok(waited < 30000, 'the page asks for both embedded typefaces');
        await pause(50);
      }
    },
    async release() {
      for (const route of held) {
        const n = Number(/(\d+)\.woff2$/.exec(route.request().url())[1]);
        await route.fulfill({ status: 200, contentType: 'font/woff2', body: typefaces[n] });
      }
    },
  };
}

test('the title bar\'s first frame sets its texts in the typeface that came late', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-late-typeface-');
  const { page, problems } = await openWatchedPage(browser);
  // The typefaces are held back until the page has drawn its title bar without them, or
  // has had two seconds for it: well within what the page waits for them.
  const typefaces = await holdTypefaces(page);
  await page.addInitScript(() => {
    // The width of each text of the title bar, by its text; first as the frame that first
    // shows the bar lays them out.
    window.__barTextWidths = () => {
      const texts = document.querySelectorAll('.titlebar-name, .titlebar .tb-btn > span');
      return Object.fromEntries([...texts].map((el) => [el.textContent, el.getBoundingClientRect().width]));
    };
    new MutationObserver((_, observer) => {
      if (!document.querySelector('.titlebar')) return;
      observer.disconnect();
      requestAnimationFrame(() => {
        window.__firstBar = window.__barTextWidths();
      });
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(host.pageUrl, { waitUntil: 'commit' });  // its load waits for the typefaces
  await typefaces.asked();
  await page.waitForSelector('.titlebar', { timeout: 2000 }).catch(() => {});
  await typefaces.release();
  await page.waitForFunction(() => window.__firstBar);
  await closeLoginDialog(page);

  const { actions } = JSON.parse(await readFile(join(sourceDir, 'ui/src/styles/title-bar.json'), 'utf8'));
  const labels = Object.values(actions.theme).map((choice) => choice.label);
  const label = page.locator('.titlebar .stable-label');
  await label.waitFor();
  const { shown, wanted, first, last } = await label.evaluate(async (el, texts) => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const style = getComputedStyle(el);
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const widest = Math.max(...texts.map((text) => context.measureText(text).width));
    return {
      shown: el.style.minWidth, wanted: `${Math.ceil(widest) + 1}px`, first: window.__firstBar, last: window.__barTextWidths(),
    };
  }, labels);
  assert.equal(shown, wanted);
  assert.ok(Object.keys(first).length >= 3, `the first frame shows the name and the buttons: ${JSON.stringify(first)}`);
  for (const [text, width] of Object.entries(first)) assert.equal(width, last[text], `the width of «${text}»`);
  assert.equal(typefaces.typefaces.length, 2, 'both embedded typefaces came late');
  assert.deepEqual(problems.pageErrors, []);
});

test('a page whose typeface never comes is drawn all the same', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-lost-typeface-');
  const { page, problems } = await openWatchedPage(browser);
  const typefaces = await holdTypefaces(page);
  await page.goto(host.pageUrl, { waitUntil: 'commit' });
  await typefaces.asked();
  await page.locator('.titlebar').waitFor({ timeout: 60000 });
  await page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' }).waitFor({ timeout: 20000 });
  assert.deepEqual(problems.pageErrors, []);
});
