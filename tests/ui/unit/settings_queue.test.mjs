// Settings changes from the page go through one line: quick edits never undo each other,
// and the page keeps the answer of the last one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createSerialQueue } from '../../../ui/src/lib/serial_queue.js';
import { initialState } from '../../../ui/src/lib/state.js';
import { fail, flush, ok, setup } from '../support/fake_vexa.mjs';

const base = {
  theme: 'system', catalogUrl: '', installDir: '/g', defaultMemoryMb: null, javaPath: null,
  resolution: { width: 1280, height: 720, fullscreen: false }, packOverrides: { other: { memoryMb: 4096 } },
};

// The shell as the settings store answers: the patch merged into what it holds.
function shellStore(initial) {
  let stored = structuredClone(initial);
  return {
    apply(patch) {
      stored = { ...stored, ...structuredClone(patch) };
      return ok(structuredClone(stored));
    },
    get stored() {
      return stored;
    },
  };
}

test('the line runs one task at a time, in order, and a failure does not stop it', async () => {
  const run = createSerialQueue();
  const log = [];
  let open;
  const gate = new Promise((r) => { open = r; });
  const first = run(async () => { log.push('first starts'); await gate; log.push('first ends'); throw new Error('no'); });
  const second = run(async () => { log.push('second'); return 2; });
  await flush();
  assert.deepEqual(log, ['first starts']);
  open();
  await assert.rejects(first, { message: 'no' });
  assert.equal(await second, 2);
  assert.deepEqual(log, ['first starts', 'first ends', 'second']);
});

test('two quick override edits: the second is sent after the first answered and keeps it', async () => {
  const t = setup({}, { state: { ...initialState(), settings: base } });
  const shell = shellStore(base);
  const a = t.actions.savePackOverride('north', { memoryMb: 6144 });
  const b = t.actions.savePackOverride('sky', { javaPath: '/java' });
  await flush();
  assert.equal(t.waiting.length, 1, 'the second edit waits for the first answer');
  t.waiting[0].resolve(shell.apply(t.waiting[0].args[0]));
  await a;
  await flush();
  assert.equal(t.waiting.length, 2);
  const second = t.waiting[1].args[0];
  assert.deepEqual(second.packOverrides, {
    other: { memoryMb: 4096 }, north: { memoryMb: 6144 }, sky: { javaPath: '/java' },
  });
  t.waiting[1].resolve(shell.apply(second));
  await b;
  assert.deepEqual(t.store.get().settings, shell.stored);
});

test('the page shows the answer of the last change, also when an earlier one failed', async () => {
  const t = setup({}, { state: { ...initialState(), settings: base } });
  const refused = t.actions.saveSettings({ defaultMemoryMb: 999999 });
  const last = t.actions.saveSettings({ theme: 'dark' });
  await flush();
  t.waiting[0].resolve(fail('unknown', 'Некорректный объём памяти', 'Укажите значение от 1024 до 16384 МБ.'));
  await assert.rejects(refused, { message: 'Некорректный объём памяти: Укажите значение от 1024 до 16384 МБ.' });
  await flush();
  t.waiting[1].resolve(ok({ ...base, theme: 'dark' }));
  await last;
  assert.equal(t.store.get().settings.theme, 'dark');
});

test('a theme cycled twice quickly steps twice; repository commands wait in the same line', async () => {
  const t = setup({ loadCatalog: ok({ packs: [] }) }, { state: { ...initialState(), settings: { ...base, theme: 'dark' } } });
  t.actions.cycleTheme();
  t.actions.cycleTheme();
  const removed = t.actions.removeRepository('a/b');
  await flush();
  assert.deepEqual(t.waiting.map((w) => w.member), ['updateSettings']);
  t.waiting[0].resolve(ok({ ...base, theme: 'light' }));
  await flush();
  assert.deepEqual(t.waiting[1].args[0], { theme: 'system' });
  t.waiting[1].resolve(ok({ ...base, theme: 'system' }));
  await flush();
  assert.equal(t.waiting[2].member, 'removeCustomRepo');
  t.waiting[2].resolve(ok({ ...base, theme: 'system' }));
  await flush();
  t.waiting[3].resolve(ok({ ...base, theme: 'system', customRepos: [] }));
  await removed;
  assert.deepEqual(t.store.get().settings.customRepos, []);
});
