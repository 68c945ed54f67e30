// The real page against the real test host: start-up, version, catalogue, events, themes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  closeLoginDialog, openWatchedPage, screenshotDir, sourceDir, startOfflineHostAndBrowser, testHostBinary,
} from '../support/harness.mjs';
import { lowContrastTexts } from '../support/contrast.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

const BRIDGE_TITLE = 'Ошибка взаимодействия с ядром';


test('the page starts against the test host and follows its answers and events', { skip, timeout: 120000 }, async (t) => {
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-page-');

  const { page, problems, cspViolations } = await openWatchedPage(browser, { colorScheme: 'light' });
  await page.goto(host.pageUrl);

  await t.test('document and bridge', async () => {
    assert.equal(await page.title(), 'VexaLauncher');
    assert.equal(await page.getAttribute('html', 'lang'), 'ru');
    assert.ok(!page.url().includes('#'), `the token fragment stays in ${page.url()}`);
    assert.equal(await page.evaluate(() => typeof window.vexa.getAppInfo), 'function');
    const unknown = await page.evaluate(() => window.vexa.getAuthSession().then((r) => r));
    if (!unknown.ok && unknown.error.title === BRIDGE_TITLE) {
      assert.equal(unknown.error.code, 'unknown');
      assert.match(unknown.error.message, /auth_get_session/);
    }
  });

  await t.test('without an account the login dialog opens at start and closes', async () => {
    await closeLoginDialog(page);
  });

  await t.test('title bar shows the version from app_info', async () => {
    const { envelope } = await host.invoke('app_info');
    assert.equal(envelope.ok, true);
    await page.locator('.titlebar-version', { hasText: `v${envelope.value.version}` }).waitFor({ timeout: 10000 });
  });

  await t.test('the library lists what catalog_load answers from the seeded cache', async () => {
    const fixture = JSON.parse(await readFile(join(sourceDir, 'tests/ui/fixtures/catalog-cache.json'), 'utf8'));
    const answer = await host.invoke('catalog_load');
    assert.equal(answer.rejection, undefined);
    assert.equal(answer.envelope.ok, true, JSON.stringify(answer.envelope));
    const { packs, fromCache, catalogError, loadedAt } = answer.envelope.value;
    // Every outside request fails, so the answer is the cache re-read against the (empty)
    // installation folder.
    assert.equal(fromCache, true);
    assert.equal(typeof catalogError, 'string');
    assert.equal(loadedAt, fixture.loadedAt);
    assert.deepEqual(packs.map((p) => p.key), fixture.packs.map((p) => p.key));
    assert.ok(packs.every((p) => p.status === 'not-installed' && p.installedVersion === null));

    await page.getByText(`Мои сборки (${packs.length})`).waitFor({ timeout: 15000 });
    // The header reads as written, not in a case the style sheet made up.
    assert.equal(await page.locator('.sidebar-title').innerText(), `Мои сборки (${packs.length})`);
    const names = await page.locator('.library-entry .entry-name').allTextContents();
    assert.deepEqual(names, packs.map((p) => p.name));
    // Cover tiles: the image when there is one, else the first letter of the name.
    for (const [i, pack] of packs.entries()) {
      const tile = page.locator('.library-entry').nth(i).locator('.cover-tile');
      if (pack.coverDataUrl) assert.equal(await tile.locator('img').getAttribute('src'), pack.coverDataUrl);
      else assert.equal(await tile.textContent(), [...pack.name.trim()][0]?.toUpperCase() ?? 'A');
    }
    assert.ok(packs.some((p) => p.coverDataUrl), 'the fixture has a pack with a cover');
    await page.locator('.library-entry.is-selected .entry-name', { hasText: packs[0].name }).waitFor();
    await page.locator('.pack-header-name', { hasText: packs[0].name }).waitFor();
  });

  await t.test('logs:entry events reach the page', async () => {
    await page.evaluate(() => {
      window.__seenLogs = [];
      window.vexa.onLog((entry) => window.__seenLogs.push(entry));
    });
    // The host notes every native dialog in its log; with no answer queued it is cancelled.
    const answer = await page.evaluate(() => window.vexa.pickDirectory());
    assert.deepEqual(answer, { ok: true, value: null });
    const entry = await page
      .waitForFunction(() => window.__seenLogs.find((e) => e.scope === 'testhost'), null, { timeout: 10000 })
      .then((h) => h.jsonValue());
    assert.equal(entry.level, 'info');
    assert.match(entry.message, /^Диалог «.*»: отменён$/);
    assert.ok(!Number.isNaN(Date.parse(entry.ts)), entry.ts);
  });

  await t.test('title bar: no maximise button while the window is not resizable', async () => {
    await page.getByRole('button', { name: 'Закрыть лаунчер' }).waitFor();
    await page.getByRole('button', { name: 'Свернуть окно' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Развернуть или восстановить окно' }).count(), 0);
  });

  // The window draws the same bar from the same description before the page's first frame,
  // so the page must take every value from it, in each theme.
  await t.test('the title bar is laid out, set and coloured as its description says', async () => {
    const d = JSON.parse(await readFile(join(sourceDir, 'ui/src/styles/title-bar.json'), 'utf8'));
    const px = (n) => `${n}px`;
    const colour = (text) => {
      const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/.exec(text);
      return hex ? `rgb(${hex.slice(1).map((h) => parseInt(h, 16)).join(', ')})` : text;
    };
    const looks = (selector, properties) =>
      page.locator(selector).first().evaluate((el, names) => {
        const style = getComputedStyle(el);
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      }, Object.keys(properties));
    const { bar, brand, actions, windowButtons } = d;
    const button = actions.button;
    const wanted = (theme) => {
      const paint = (name) => colour(d.palette[name][theme === 'light' ? 0 : 1]);
      return {
        '.titlebar': {
          height: px(bar.height), 'padding-left': px(bar.paddingLeft), 'column-gap': px(bar.gap),
          'border-bottom-width': px(bar.borderBottom), 'font-size': px(bar.fontSize),
          'line-height': px(Math.round(bar.fontSize * bar.lineHeight * 1000) / 1000), 'background-color': paint(bar.background),
          'border-bottom-color': paint(bar.borderColour),
        },
        '.titlebar-brand': { 'column-gap': px(brand.gap) },
        '.titlebar .logo': { width: px(brand.logo.size), height: px(brand.logo.size) },
        '.titlebar-name': {
          'font-weight': String(brand.name.fontWeight), 'letter-spacing': px(brand.name.letterSpacing * bar.fontSize),
          color: paint(brand.name.colour),
        },
        '.titlebar-version': { 'font-size': px(brand.version.fontSize), color: paint(brand.version.colour) },
        '.titlebar-actions': { 'column-gap': px(actions.gap) },
        '.tb-btn': {
          height: px(button.height), 'border-top-width': px(button.border), 'padding-left': px(button.paddingX),
          'padding-right': px(button.paddingX), 'column-gap': px(button.gap), 'border-top-left-radius': px(button.radius),
          color: paint(button.colour),
        },
        '.tb-btn svg': { width: px(button.iconSize), 'stroke-width': px(d.icons.strokeWidth) },
        '.window-buttons': { 'margin-left': px(windowButtons.marginLeft) },
        '.win-btn': { width: px(windowButtons.width), color: paint(windowButtons.colour) },
        '.window-buttons > :first-child svg': { width: px(windowButtons.minimize.iconSize) },
        '.window-buttons > :last-child svg': { width: px(windowButtons.close.iconSize) },
      };
    };
    for (const theme of ['dark', 'light']) {
      await page.emulateMedia({ colorScheme: theme });
      await page.waitForFunction((w) => document.documentElement.dataset.theme === w, theme, { timeout: 5000 });
      await page.evaluate(() =>
        Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
      for (const [selector, properties] of Object.entries(wanted(theme))) {
        assert.deepEqual(await looks(selector, properties), properties, `${selector} in the ${theme} theme`);
      }
    }
    // The texts, the logo and the icons are the description's own.
    assert.equal(await page.locator('.titlebar-name').textContent(), brand.name.text);
    assert.match(await page.locator('.titlebar-version').textContent(), new RegExp(`^${brand.version.prefix}\\d`));
    const labels = await page.locator('.tb-btn').allTextContents();
    assert.deepEqual(labels.slice(0, 2), [actions.downloads.label, actions.console.label]);
    assert.ok(Object.values(actions.theme).some((c) => c.label === labels[2]), labels[2]);
    const logoPaths = await page.locator('.titlebar .logo path').evaluateAll((els) => els.map((e) => e.getAttribute('d')));
    assert.deepEqual(logoPaths, brand.logo.shapes.filter(([kind]) => kind === 'path').map(([, a]) => a.d));
    const closePaths = await page.locator('.window-buttons > :last-child svg path').evaluateAll((els) =>
      els.map((e) => e.getAttribute('d')));
    assert.deepEqual(closePaths, d.icons.shapes[windowButtons.close.icon].map(([, a]) => a.d));
  });

  await t.test('themes: the system scheme, then the title-bar button cycles the stored theme', async () => {
    const themeIs = async (want) => {
      await page.waitForFunction((w) => document.documentElement.dataset.theme === w, want, { timeout: 5000 });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), want === 'dark');
      await page.evaluate(() =>
        Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
    };
    const themeButton = page.getByRole('button', { name: /^(Тёмная|Светлая|Системная)$/ });
    const stored = async () => (await host.invoke('settings_get')).envelope.value.theme;

    await page.emulateMedia({ colorScheme: 'dark' });
    await themeIs('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await themeIs('light');
    assert.equal(await themeButton.textContent(), 'Системная');

    const dir = await screenshotDir();
    const contrast = {};
    for (const [label, theme] of [['Тёмная', 'dark'], ['Светлая', 'light']]) {
      await themeButton.click();
      await page.getByRole('button', { name: label }).waitFor({ timeout: 5000 });
      await themeIs(theme);
      assert.equal(await stored(), theme);
      const path = join(dir, `page-${theme}.png`);
      await page.screenshot({ path });
      console.log(`screenshot: ${path}`);
      contrast[theme] = await lowContrastTexts(page);
    }
    await themeButton.click();
    await page.getByRole('button', { name: 'Системная' }).waitFor({ timeout: 5000 });
    assert.equal(await stored(), 'system');
    await page.emulateMedia({ colorScheme: 'dark' });
    await themeIs('dark');
    assert.deepEqual(contrast, { dark: [], light: [] }, 'every text reaches 4.5:1 in both themes');
  });

  await t.test('outside links: without the shell opener, a new window that cannot reach the page', async () => {
    await page.evaluate(() => {
      window.__opened = [];
      window.open = (...args) => {
        window.__opened.push(args);
        return null;
      };
    });
    await page.getByRole('link', { name: 'Discord' }).click();
    const opened = await page.waitForFunction(() => window.__opened.length > 0 && window.__opened).then((h) => h.jsonValue());
    assert.deepEqual(opened, [['https://vexacraft.example/discord', '_blank', 'noopener,noreferrer']]);
    assert.ok(!page.url().includes('discord'), 'the page itself stays');
  });

  await t.test('no content-security-policy violation and no page error', async () => {
    assert.deepEqual(await cspViolations(), []);
    assert.deepEqual(problems.pageErrors, []);
  });

  await t.test('the close button ends the launcher', async () => {
    const exited = new Promise((resolve) => host.child.once('exit', (code) => resolve(code)));
    await page.getByRole('button', { name: 'Закрыть лаунчер' }).click();
    const giveUp = new Promise((resolve) => setTimeout(() => resolve('still running after 10 s'), 10000).unref());
    assert.equal(await Promise.race([exited, giveUp]), 0);
  });
});
