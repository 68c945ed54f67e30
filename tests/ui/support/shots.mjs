// Screenshots of one state of the page in both themes, with the contrast of every text
// measured in each; the paths are printed for a person to look at.
import { join } from 'node:path';
import { screenshotDir } from './harness.mjs';
import { lowContrastTexts } from './contrast.mjs';

async function settle(page, theme) {
  await page.waitForFunction((w) => document.documentElement.dataset.theme === w, theme, { timeout: 5000 });
  // Transitions and entry animations end before the picture is taken.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
}

// The stored theme must be "system": the emulated colour scheme then decides the look.
// Resolves to the low-contrast texts found, by theme.
export async function shootBothThemes(page, name) {
  const dir = await screenshotDir();
  const found = {};
  for (const theme of ['dark', 'light']) {
    // Through the other scheme, so that the page sees a change whatever it started from;
    // the change is reported at the next rendering step, before its frame callbacks.
    await page.emulateMedia({ colorScheme: theme === 'dark' ? 'light' : 'dark' });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.emulateMedia({ colorScheme: theme });
    await settle(page, theme);
    // The frame itself never scrolls: the title bar stays at the top.
    const top = await page.evaluate(() => document.querySelector('.titlebar').getBoundingClientRect().top);
    if (top !== 0) throw new Error(`the frame is scrolled by ${-top} px in ${name}`);
    const path = join(dir, `${name}-${theme}.png`);
    await page.screenshot({ path });
    console.log(`screenshot: ${path}`);
    const low = await lowContrastTexts(page);
    if (low.length) found[theme] = low;
  }
  return found;
}
