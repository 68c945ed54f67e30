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
  const [, light, dark] = /--bg: light-dark\((#[0-9a-f]{6}), (#[0-9a-f]{6})\);/.exec(css) ?? [];
  assert.equal(shell('kPageBackgroundDark'), dark);
  assert.equal(shell('kPageBackgroundLight'), light);
});
