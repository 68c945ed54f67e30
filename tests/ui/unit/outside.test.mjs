import test from 'node:test';
import assert from 'node:assert/strict';
import { NEW_WINDOW_FEATURES, openOutside } from '../../../ui/src/lib/outside.js';
import { shellOpener } from '../../../ui/src/lib/transports.js';

test('an outside link goes to the opener, and to a new window without access to the page when that fails', async () => {
  const url = 'https://vexacraft.example/discord';
  const cases = [
    ['the opener succeeds', async () => true, []],
    ['the opener fails', async () => false, [[url, '_blank', NEW_WINDOW_FEATURES]]],
    ['the opener throws', async () => { throw new Error('no browser'); }, [[url, '_blank', NEW_WINDOW_FEATURES]]],
    ['there is no opener', null, [[url, '_blank', NEW_WINDOW_FEATURES]]],
  ];
  for (const [name, opener, expected] of cases) {
    const windows = [];
    assert.equal(await openOutside(url, { opener, openWindow: (...a) => windows.push(a) }), true, name);
    assert.deepEqual(windows, expected, name);
  }
  assert.equal(NEW_WINDOW_FEATURES, 'noopener,noreferrer');

  for (const other of ['javascript:alert(1)', 'file:///etc/passwd', 'vexa://app/', 'not a url']) {
    const seen = [];
    const result = await openOutside(other, { opener: async (u) => seen.push(u), openWindow: (u) => seen.push(u) });
    assert.equal(result, false, other);
    assert.deepEqual(seen, [], other);
  }
});

test('the shell opener posts to the shell and reads its answer', async () => {
  assert.equal(shellOpener({}), null);
  const posted = [];
  const win = (answer) => ({
    webkit: { messageHandlers: { vexaShell: { postMessage: async (m) => { posted.push(m); return answer; } } } },
  });
  assert.equal(await shellOpener(win(true))('https://a.example/'), true);
  assert.equal(await shellOpener(win(undefined))('https://a.example/'), false);
  assert.deepEqual(posted[0], { op: 'openUrl', url: 'https://a.example/' });
});
