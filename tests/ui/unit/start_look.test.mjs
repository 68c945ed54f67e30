// The window paints the page's background before the page's first frame: its colours must
// be the style sheet's, or start-up would flash a third look.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceDir = process.env.VEXA_SOURCE_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

test('the shell paints the style sheet\'s background of each theme', () => {
  const config = readFileSync(join(sourceDir, 'src/lib/app_config.h'), 'utf8');
  const css = readFileSync(join(sourceDir, 'ui/src/styles/app.css'), 'utf8');
  const shell = (name) => new RegExp(`${name} = "(#[0-9a-f]{6})"`).exec(config)?.[1];
  const sheet = (selector) => {
    const start = css.indexOf(selector);
    assert.ok(start >= 0, selector);
    return /--bg: (#[0-9a-f]{6});/.exec(css.slice(start))?.[1];
  };
  assert.equal(shell('kPageBackgroundDark'), sheet(":root[data-theme='dark']"));
  assert.equal(shell('kPageBackgroundLight'), sheet(":root[data-theme='light']"));
  assert.equal(sheet(':root:not([data-theme])'), sheet(":root[data-theme='light']"));
});
