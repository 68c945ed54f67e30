// The window paints the page's background before the page's first frame: its colours must
// be the style sheet's, or start-up would flash a third look.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceDir = process.env.VEXA_SOURCE_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

test('the shell paints the style sheet\'s background of each theme', () => {
  const config = readFileSync(join(sourceDir, 'src/commands/app_config.h'), 'utf8');
  const css = readFileSync(join(sourceDir, 'ui/src/styles/app.css'), 'utf8');
  const shell = (name) => new RegExp(`${name} = "(#[0-9a-f]{6})"`).exec(config)?.[1];
  const [, light, dark] = /--bg: light-dark\((#[0-9a-f]{6}), (#[0-9a-f]{6})\);/.exec(css) ?? [];
  assert.equal(shell('kPageBackgroundDark'), dark);
  assert.equal(shell('kPageBackgroundLight'), light);
});

test('the window\'s title bar before the page\'s first frame has the style sheet\'s colours', () => {
  const config = readFileSync(join(sourceDir, 'src/commands/app_config.h'), 'utf8');
  const css = readFileSync(join(sourceDir, 'ui/src/styles/app.css'), 'utf8');
  const shell = (name) => {
    const m = new RegExp(`${name}\\{"([^"]+)", "([^"]+)", "([^"]+)"\\}`).exec(config);
    return m && { background: m[1], border: m[2], text: m[3] };
  };
  const cssPair = (property) => {
    const m = new RegExp(`${property}: light-dark\\((#[0-9a-f]{6}|rgba\\([^)]*\\)), (#[0-9a-f]{6}|rgba\\([^)]*\\))\\);`).exec(css);
    return m && { light: m[1], dark: m[2] };
  };
  const [background, border, text] = ['--bg-elevated', '--border', '--text'].map(cssPair);
  for (const theme of ['light', 'dark']) {
    const name = theme === 'dark' ? 'kTitleBarDark' : 'kTitleBarLight';
    assert.deepEqual(shell(name), { background: background[theme], border: border[theme], text: text[theme] }, theme);
  }
  // The bar's size and the name's face, as the window draws them.
  const rule = (selector) => new RegExp(`\\n${selector.replace('.', '\\.')} \\{([^}]*)\\}`).exec(css)?.[1] ?? '';
  assert.match(rule('.titlebar'), /height: 40px;/);
  assert.match(rule('.titlebar'), /padding-left: 12px;/);
  assert.match(rule('.titlebar'), /border-bottom: 1px solid var\(--border\);/);
  assert.match(rule('.titlebar-brand'), /gap: 8px;/);
  assert.match(rule('.titlebar-name'), /font-weight: 650;/);
  assert.match(rule('.titlebar-name'), /letter-spacing: 0\.01em;/);
  assert.match(/\nbody \{([^}]*)\}/.exec(css)?.[1] ?? '', /font-size: 13px;/);
  const splash = readFileSync(join(sourceDir, 'src/shell/splash.cpp'), 'utf8');
  assert.match(splash, /kBarHeight = 40;/);
  const name = readFileSync(join(sourceDir, 'src/shell/tool/brand_outline.cpp'), 'utf8');
  assert.match(name, /kFontPx = 13;/);
  assert.match(name, /kFontWeight = 650;/);
  assert.match(name, /kLetterSpacingEm = 0\.01;/);
});
