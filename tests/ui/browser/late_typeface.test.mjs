// A busy machine: the page's typeface arrives after the page has drawn. What was measured
// in the fallback's letters is measured again, so the title bar ends up as the window drew
// it before the page.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  closeLoginDialog, openWatchedPage, sourceDir, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

test('the theme label keeps its widest text\'s width in the typeface that came late', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-late-typeface-');
  const { page, problems } = await openWatchedPage(browser);
  // The style sheet's embedded typefaces are served a second after the page asks for them,
  // longer than the page waits for them before its first render.
  const typefaces = [];
  await page.route('**/assets/app.css', async (route) => {
    const response = await route.fetch();
    const css = (await response.text()).replace(/url\(data:font\/woff2;base64,([^)]*)\)/g, (_, data) => {
      typefaces.push(Buffer.from(data, 'base64'));
      return `url(/__late-typeface/${typefaces.length - 1}.woff2)`;
    });
    await route.fulfill({ response, body: css });
  });
  await page.route('**/__late-typeface/*', async (route) => {
    await new Promise((r) => setTimeout(r, 1000));
    const n = Number(/(\d+)\.woff2$/.exec(route.request().url())[1]);
    await route.fulfill({ status: 200, contentType: 'font/woff2', body: typefaces[n] });
  });
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);

  const { actions } = JSON.parse(await readFile(join(sourceDir, 'ui/src/styles/title-bar.json'), 'utf8'));
  const labels = Object.values(actions.theme).map((choice) => choice.label);
  const label = page.locator('.titlebar .stable-label');
  await label.waitFor();
  const { shown, wanted } = await label.evaluate(async (el, texts) => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const style = getComputedStyle(el);
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const widest = Math.max(...texts.map((text) => context.measureText(text).width));
    return { shown: el.style.minWidth, wanted: `${Math.ceil(widest) + 1}px` };
  }, labels);
  assert.equal(shown, wanted);
  assert.equal(typefaces.length, 2, 'both embedded typefaces came late');
  assert.deepEqual(problems.pageErrors, []);
});
