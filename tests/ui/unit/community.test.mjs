// The page's community values against the native side's: src/community/community.h is
// the one place they are written, community.js mirrors its defaults.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { COMMUNITY, DEFAULT_AUTH_CONFIG, communityValues } from '../../../ui/src/lib/community.js';

const sourceDir = process.env.VEXA_SOURCE_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

// The header's default macros, each a run of string literals and other macros' names.
function headerDefaults() {
  const text = readFileSync(join(sourceDir, 'src/community/community.h'), 'utf8');
  const macros = new Map();
  for (const [, name, body] of text.matchAll(/^#define (VEXA_COMMUNITY_\w+)\s+((?:[^\n\\]|\\\n)*)$/gm)) {
    macros.set(name, body);
  }
  const expand = (name) => {
    const body = macros.get(name);
    assert.ok(body !== undefined, `${name} is not defined in community.h`);
    let out = '';
    for (const [, literal, macro] of body.matchAll(/"((?:[^"\\]|\\.)*)"|(VEXA_COMMUNITY_\w+)/g)) {
      out += literal !== undefined ? literal : expand(macro);
    }
    return out;
  };
  return {
    domain: expand('VEXA_COMMUNITY_DOMAIN'),
    siteUrl: expand('VEXA_COMMUNITY_SITE_URL'),
    yggdrasilUrl: expand('VEXA_COMMUNITY_YGGDRASIL_URL'),
    fallbackIp: expand('VEXA_COMMUNITY_FALLBACK_IP'),
    proxySiteUrl: expand('VEXA_COMMUNITY_PROXY_SITE_URL'),
    discordUrl: expand('VEXA_COMMUNITY_DISCORD_URL'),
    telegramUrl: expand('VEXA_COMMUNITY_TELEGRAM_URL'),
  };
}

test('the page and the native side have the same community defaults', () => {
  const native = headerDefaults();
  assert.deepEqual({ ...communityValues() }, native);
  assert.deepEqual({ ...COMMUNITY }, native);
  assert.deepEqual(DEFAULT_AUTH_CONFIG, {
    siteUrl: native.siteUrl, yggdrasilUrl: native.yggdrasilUrl, fallbackIp: native.fallbackIp,
    proxySiteUrl: native.proxySiteUrl,
  });
});

test('the defaults stay under the reserved example domain and documentation address', () => {
  const values = communityValues();
  assert.equal(values.domain, 'vexacraft.example');
  assert.match(values.fallbackIp, /^203\.0\.113\.\d+$/);
  for (const key of ['siteUrl', 'yggdrasilUrl', 'proxySiteUrl', 'discordUrl', 'telegramUrl']) {
    assert.match(new URL(values[key]).hostname, /(^|\.)vexacraft\.example$/, key);
  }
});

test('a build that sets the domain moves every address derived from it, like the header does', () => {
  const values = communityValues({ domain: 'example.org', fallbackIp: '192.0.2.7' });
  assert.deepEqual({ ...values }, {
    domain: 'example.org',
    siteUrl: 'https://example.org',
    yggdrasilUrl: 'https://example.org/api/yggdrasil',
    fallbackIp: '192.0.2.7',
    proxySiteUrl: 'https://proxy.example.org',
    discordUrl: 'https://example.org/discord',
    telegramUrl: 'https://example.org/telegram',
  });
});
