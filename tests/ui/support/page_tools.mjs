// Helpers of the screens' browser tests: every toast the page shows, the settings file
// as the launcher wrote it, and screenshots of a state in both themes.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { lowContrastTexts } from './contrast.mjs';
import { screenshotDir } from './harness.mjs';

// Records the text of every toast that appears (they leave after 3.4 s).
export async function recordToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    const seen = new WeakSet();
    const note = () => {
      for (const el of document.querySelectorAll('.toast')) {
        if (seen.has(el)) continue;
        seen.add(el);
        window.__toasts.push(el.textContent);
      }
    };
    new MutationObserver(note).observe(document, { childList: true, subtree: true });
  });
}

export async function toastLog(page) {
  return page.evaluate(() => [...window.__toasts]);
}

export async function waitForToast(page, text, timeout = 10000) {
  await page.waitForFunction((t) => window.__toasts.includes(t), text, { timeout }).catch(async () => {
    assert.fail(`no toast "${text}"; seen: ${JSON.stringify(await toastLog(page))}`);
  });
}

// A whole settings record in a fresh data folder, written before the host starts.
export async function writeSettings(dataHome, fields = {}) {
  const dir = join(dataHome, 'VexaLauncher');
  await mkdir(dir, { recursive: true });
  const settings = {
    theme: 'system',
    installDir: join(dir, 'gamedata'),
    catalogUrl: 'https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json',
    customRepos: [],
    defaultMemoryMb: null,
    javaPath: null,
    resolution: { width: 1280, height: 720, fullscreen: false },
    afterLaunch: 'keep',
    fullVerifyOnLaunch: false,
    autoJoinServer: false,
    extraJvmArgs: '',
    autoCheckLauncherUpdates: false,
    resizableWindow: false,
    packOverrides: {},
    ...fields,
  };
  await writeFile(join(dir, 'settings.json'), JSON.stringify(settings, null, 2));
  return settings;
}

export function settingsFile(dataHome) {
  return join(dataHome, 'VexaLauncher', 'settings.json');
}

export async function readSettings(dataHome) {
  return JSON.parse(await readFile(settingsFile(dataHome), 'utf8'));
}

// Waits until "settings.json" satisfies `test`; answers the settings read last.
export async function settingsWhere(dataHome, test, what = 'the expected settings', timeout = 10000) {
  const until = Date.now() + timeout;
  let last = null;
  for (;;) {
    try {
      last = await readSettings(dataHome);
      if (test(last)) return last;
    } catch {
      // Between the atomic write's steps there is always a whole file; a read may still
      // race its first creation.
    }
    if (Date.now() > until) assert.fail(`settings.json never showed ${what}: ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A dialog moves the keyboard's focus once its first frame is on screen, a moment after
// it appears: the attribute `name` of the focused element when it reads `expected`, or
// as it stands when the wait ends.
export async function focusedAttribute(page, name, expected, timeout = 5000) {
  await page
    .waitForFunction(([n, v]) => document.activeElement?.getAttribute(n) === v, [name, expected], { timeout })
    .catch(() => {});
  return page.evaluate((n) => document.activeElement?.getAttribute(n) ?? undefined, name);
}

const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// With the stored theme "system", the page follows the browser's colour scheme. The
// browser reports a change of its scheme only when a frame sees it, so the other scheme
// is shown for a frame first: the change to `theme` then always reaches the page.
export async function showTheme(page, theme) {
  // Reduced motion: the page's transitions end at once, so the picture is the settled one.
  await page.emulateMedia({ colorScheme: theme === 'dark' ? 'light' : 'dark', reducedMotion: 'reduce' });
  await nextFrames(page);
  await page.emulateMedia({ colorScheme: theme, reducedMotion: 'reduce' });
  await page.waitForFunction((w) => document.documentElement.dataset.theme === w, theme, { timeout: 5000 });
  // The colour transitions the switch started (spinners run on for ever).
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {}))));
}

// Screenshots of the current state in both themes, each checked for text contrast.
// `target`: a locator to shoot instead of the page; `tall`: the whole main area at once;
// `toasts` false: the pictures leave out the toasts of the steps before.
export async function shootBothThemes(page, name, { target = null, tall = false, toasts = true } = {}) {
  const dir = await screenshotDir();
  const viewport = page.viewportSize();
  if (tall) {
    const height = await page.evaluate(() => {
      const main = document.querySelector('.main-area');
      return Math.ceil(main.scrollHeight + main.getBoundingClientRect().top + 8);
    });
    await page.setViewportSize({ width: viewport.width, height: Math.max(viewport.height, height) });
  }
  const contrast = {};
  try {
    for (const theme of ['dark', 'light']) {
      await showTheme(page, theme);
      // The frame itself never scrolls: the title bar stays at the top.
      assert.equal(await page.evaluate(() => document.querySelector('.titlebar').getBoundingClientRect().top), 0,
        `the frame is scrolled in "${name}"`);
      const path = join(dir, `${name}-${theme}.png`);
      const style = toasts ? undefined : '.toasts { display: none !important; }';
      if (target) await target.screenshot({ path, style });
      else await page.screenshot({ path, style });
      console.log(`screenshot: ${path}`);
      const low = await lowContrastTexts(page);
      if (low.length) contrast[theme] = low;
    }
  } finally {
    if (tall) await page.setViewportSize(viewport);
  }
  assert.deepEqual(contrast, {}, `every text of "${name}" reaches 4.5:1 in both themes`);
}

// The widths of the element at which `word` in its text breaks over two lines: the element
// is narrowed step by step, so that the word meets the end of a line somewhere.
export async function widthsSplitting(locator, word) {
  return locator.evaluate((el, w) => {
    const split = [];
    // A flex item's width is its flex basis: held at the width set while measuring.
    const saved = { width: el.style.width, flex: el.style.flex };
    el.style.flex = '0 0 auto';
    for (let width = 160; width <= 640; width += 3) {
      el.style.width = `${width}px`;
      const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = texts.nextNode(); node; node = texts.nextNode()) {
        for (let at = node.data.indexOf(w); at >= 0; at = node.data.indexOf(w, at + 1)) {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + w.length);
          if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) split.push(width);
        }
      }
    }
    Object.assign(el.style, saved);
    return split;
  }, word);
}
