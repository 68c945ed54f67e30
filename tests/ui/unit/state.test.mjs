import test from 'node:test';
import assert from 'node:assert/strict';
import {
  activeAccount, addToast, attachCrashReport, bootTheme, effectiveTheme, hasOverrides, initialState, launchAccount, memorySliderMax,
  bootThemeChoice, bootWindowResizable, nextTheme, packMemoryMb, reduceGameEvent, reduceLogEntry, reducePackState, reduceProgress, selectedPack,
  updateInstallingToast,
} from '../../../ui/src/lib/state.js';
import {
  coverInitial, libraryStatusLine, libraryVersion, settingsUpdateNote, titleBarMaximizable, titleBarTheme, titleBarUpdateBadge, titleBarVersion,
} from '../../../ui/src/lib/frame.js';

const pack = (key, extra = {}) => ({
  key, name: `Pack ${key}`, version: '1.0', status: 'not-installed', installedVersion: null,
  lastError: null, conflicts: [], warnings: [], recommendedMemoryMb: 6144, ...extra,
});
const progress = (packKey, operation, extra = {}) => ({
  packKey, operation, stage: 'download', label: '', bytesDone: 0, bytesTotal: 0, filesDone: 0, filesTotal: 0,
  speed: 0, cancellable: true, ...extra,
});
const packState = (packKey, status, extra = {}) => ({
  packKey, status, installedVersion: null, lastError: null, conflicts: [], warnings: [], ...extra,
});
const withCatalog = (...packs) => ({ ...initialState(), catalog: { packs, fromCache: false } });
const NOW = new Date('2024-05-01T10:20:30Z');

test('pack:state records a completed operation by the progress it ends', () => {
  const cases = [
    ['install', 'ready', {}, 'Установка / обновление завершено', 'ok'],
    ['check', 'ready', {}, 'Проверка файлов завершена', 'ok'],
    ['play', 'running', {}, 'Игра запущена', 'ok'],
    ['play', 'ready', {}, 'Игра запущена', 'ok'],
    ['install', 'error', { lastError: { code: 'offline', title: 'Нет сети', message: 'm' } }, 'Нет сети', 'error'],
    ['install', 'error', {}, 'Ошибка операции', 'error'],
  ];
  for (const [operation, status, extra, action, tone] of cases) {
    let s = withCatalog(pack('a'));
    s = reduceProgress(s, progress('a', operation));
    s = reducePackState(s, packState('a', status, { installedVersion: '1.0', ...extra }), NOW);
    assert.equal(s.completedOperations.length, 1, `${operation}/${status}`);
    const [op] = s.completedOperations;
    assert.equal(op.action, action);
    assert.equal(op.status, tone);
    assert.equal(op.packName, 'Pack a');
    assert.equal(op.id, `${NOW.getTime()}-a`);
    assert.match(op.finishedAt, /^\d{2}:\d{2}$/);
    assert.deepEqual(s.progressByPack, {});
    assert.equal(s.catalog.packs[0].status, status);
    assert.equal(s.catalog.packs[0].installedVersion, '1.0');
  }
});

test('pack:state: busy statuses keep the progress; conflict drops it without a record', () => {
  let s = withCatalog(pack('a'), pack('b'));
  s = reduceProgress(s, progress('a', 'install'));
  for (const status of ['checking', 'downloading', 'launching']) {
    s = reducePackState(s, packState('a', status), NOW);
    assert.ok(s.progressByPack.a, status);
  }
  const conflicts = [{ path: 'config/x.cfg', kind: 'modified', canKeep: true }];
  s = reducePackState(s, packState('a', 'conflict', { conflicts }), NOW);
  assert.equal(s.progressByPack.a, undefined);
  assert.deepEqual(s.completedOperations, []);
  assert.deepEqual(s.catalog.packs[0].conflicts, conflicts);
  assert.equal(s.catalog.packs[0].name, 'Pack a');
  assert.equal(s.catalog.packs[1].status, 'not-installed');
  // A final state without a stored progress records nothing.
  s = reducePackState(s, packState('b', 'ready'), NOW);
  assert.deepEqual(s.completedOperations, []);
});

test('an unknown pack is recorded under its key; the 16th operation removes the oldest', () => {
  let s = withCatalog();
  for (let i = 0; i < 16; i++) {
    s = reduceProgress(s, progress(`p${i}`, 'check'));
    s = reducePackState(s, packState(`p${i}`, 'ready'), NOW);
  }
  assert.equal(s.completedOperations.length, 15);
  assert.equal(s.completedOperations[0].packName, 'p15');
  assert.equal(s.completedOperations[14].packName, 'p1');
});

test('game events: crash records and when to ask for the report', () => {
  const base = initialState();
  const clean = reduceGameEvent(base, { packKey: 'a', state: 'exited', exitCode: 0 }, NOW);
  assert.equal(clean.state, base);
  assert.equal(clean.askCrashReport, false);
  assert.equal(reduceGameEvent(base, { packKey: 'a', state: 'exited' }, NOW).state, base);

  const crashed = reduceGameEvent(base, { packKey: 'a', state: 'exited', exitCode: 1 }, NOW);
  assert.equal(crashed.askCrashReport, true);
  assert.deepEqual(crashed.state.crashes.a, {
    packKey: 'a', exitCode: 1, crashReport: null, crashReportPath: null, ts: NOW.toISOString(),
  });

  const withReport = reduceGameEvent(base, {
    packKey: 'a', state: 'exited', exitCode: 0, crashReport: 'boom', crashReportPath: '/x/crash.txt',
  }, NOW);
  assert.equal(withReport.askCrashReport, false);
  assert.equal(withReport.state.crashes.a.crashReport, 'boom');

  const filled = attachCrashReport(crashed.state, { packKey: 'a', exitCode: 1 }, { fileName: 'c.txt', content: 'trace' }, NOW);
  assert.equal(filled.crashes.a.crashReport, 'trace');
  assert.equal(filled.crashes.a.exitCode, 1);
  // The record is created when a start removed it in the meantime.
  const restarted = reduceGameEvent(crashed.state, { packKey: 'a', state: 'started' }, NOW).state;
  assert.deepEqual(restarted.crashes, {});
  assert.equal(attachCrashReport(restarted, { packKey: 'a', exitCode: 1 }, { content: 'late' }, NOW).crashes.a.crashReport, 'late');
  assert.equal(attachCrashReport(crashed.state, { packKey: 'a' }, null, NOW), crashed.state);

  // Java that never started the game is no crash: no record, no report asked for, and an
  // older crash of the pack gives way to the pack's own error.
  const startError = { code: 'launch-failed', title: 'Java не запустилась', message: 'Java сообщила: «x»' };
  for (const from of [base, crashed.state]) {
    const refused = reduceGameEvent(from, { packKey: 'a', state: 'exited', exitCode: 1, startError }, NOW);
    assert.equal(refused.askCrashReport, false);
    assert.deepEqual(refused.state.crashes, {});
  }
});

test('the 1,201st log entry removes the oldest; a fifth toast removes the oldest', () => {
  let s = initialState();
  for (let i = 0; i < 1201; i++) s = reduceLogEntry(s, { message: String(i) });
  assert.equal(s.logs.length, 1200);
  assert.equal(s.logs[0].message, '1');
  assert.equal(s.logs[1199].message, '1200');

  let toasts = [];
  for (let i = 1; i <= 5; i++) toasts = addToast(toasts, { id: String(i) });
  assert.deepEqual(toasts.map((t) => t.id), ['2', '3', '4', '5']);
});

// The title bar's version, theme button and maximise button arrive with the title bar:
// from what the page knows before any answer (its own build, the theme and window mode the
// shell named), then from the answers.
test('the title bar knows its version, stored theme and window mode from the first frame', () => {
  const first = initialState({ bootTheme: 'light', bootThemeChoice: 'system', bootResizable: true });
  assert.equal(titleBarVersion(first, '0.4.5'), '0.4.5');
  assert.equal(titleBarTheme(first), 'system');
  assert.equal(titleBarMaximizable(first), true);
  const answered = {
    ...first, appInfo: { version: '0.4.6' }, settings: { theme: 'dark', resizableWindow: false },
  };
  assert.equal(titleBarVersion(answered, '0.4.5'), '0.4.6');
  assert.equal(titleBarTheme(answered), 'dark');
  assert.equal(titleBarMaximizable(answered), false);
  // Outside the shell (a browser on the test host) nothing is named before the answers.
  assert.equal(titleBarVersion(initialState(), null), null);
  assert.equal(titleBarTheme(initialState()), null);
  assert.equal(titleBarMaximizable(initialState()), false);

  const doc = (dataset) => ({ document: { documentElement: { dataset } } });
  assert.equal(bootThemeChoice(doc({ themeChoice: 'dark' })), 'dark');
  assert.equal(bootThemeChoice(doc({ themeChoice: 'system' })), 'system');
  assert.equal(bootThemeChoice(doc({ themeChoice: 'purple' })), null);
  assert.equal(bootThemeChoice({}), null);
  assert.equal(bootWindowResizable(doc({ windowResizable: 'true' })), true);
  assert.equal(bootWindowResizable(doc({ windowResizable: 'false' })), false);
  assert.equal(bootWindowResizable(doc({ windowResizable: 'yes' })), null);
  assert.equal(bootWindowResizable({}), null);
});

test('launcher update texts', () => {
  assert.equal(updateInstallingToast({ phase: 'installing', latestVersion: '0.5.0' }), 'Устанавливается обновление v0.5.0 — перезапуск…');
  assert.equal(updateInstallingToast({ phase: 'installing', latestVersion: null }), 'Устанавливается обновление v — перезапуск…');
  assert.equal(updateInstallingToast({ phase: 'downloading' }), null);

  const badge = [
    [{ phase: 'downloading', latestVersion: '0.5.0', progressBytesDone: 50, progressBytesTotal: 200 }, 'Обновление v0.5.0: 25%'],
    [{ phase: 'downloading', latestVersion: '0.5.0', progressBytesDone: 50, progressBytesTotal: 0 }, 'Обновление v0.5.0: 0%'],
    [{ phase: 'downloading', latestVersion: '0.5.0', progressBytesDone: 300, progressBytesTotal: 200 }, 'Обновление v0.5.0: 100%'],
    [{ phase: 'installing', latestVersion: '0.5.0' }, 'Установка v0.5.0…'],
    [{ phase: 'available', latestVersion: '0.5.0' }, null],
    [null, null],
  ];
  for (const [state, text] of badge) assert.equal(titleBarUpdateBadge(state), text);
  for (const phase of ['available', 'downloading', 'downloaded', 'installing']) {
    assert.equal(settingsUpdateNote({ phase, latestVersion: '0.5.0' }), 'v0.5.0');
  }
  assert.equal(settingsUpdateNote({ phase: 'up-to-date', latestVersion: '0.5.0' }), null);
  assert.equal(settingsUpdateNote({ phase: 'available', latestVersion: null }), null);
});

test('theme: the stored theme wins unless it is "system" or the settings are missing', () => {
  const s = initialState();
  assert.equal(effectiveTheme({ ...s, systemTheme: 'light' }), 'light');
  assert.equal(effectiveTheme({ ...s, systemTheme: 'light', settings: { theme: 'system' } }), 'light');
  assert.equal(effectiveTheme({ ...s, systemTheme: 'light', settings: { theme: 'dark' } }), 'dark');
  assert.deepEqual(['dark', 'light', 'system'].map(nextTheme), ['light', 'system', 'dark']);
});

test('theme at start: the boot look stands until the settings are known, so the first paint is final', () => {
  const booted = initialState({ bootTheme: 'light' });
  assert.equal(effectiveTheme(booted), 'light');
  // The system's answer arrives with the settings; until then nothing switches.
  assert.equal(effectiveTheme({ ...booted, systemTheme: 'dark' }), 'light');
  assert.equal(effectiveTheme({ ...booted, systemTheme: 'dark', settings: { theme: 'system' } }), 'dark');
  assert.equal(effectiveTheme({ ...booted, systemTheme: 'dark', settings: { theme: 'light' } }), 'light');

  const page = (named, dark) => ({
    document: { documentElement: { dataset: named ? { theme: named } : {} } },
    matchMedia: (q) => ({ matches: q === '(prefers-color-scheme: dark)' && dark }),
  });
  assert.equal(bootTheme(page('light', true)), 'light');  // the shell's choice wins
  assert.equal(bootTheme(page(null, true)), 'dark');
  assert.equal(bootTheme(page(null, false)), 'light');
  assert.equal(bootTheme(page('purple', true)), 'dark');
  assert.equal(bootTheme({}), null);
});

test('derived values: selected pack, accounts, memory', () => {
  const s = withCatalog(pack('a'), pack('b'));
  assert.equal(selectedPack(s).key, 'a');
  assert.equal(selectedPack({ ...s, selectedPackKey: 'b' }).key, 'b');
  assert.equal(selectedPack({ ...s, selectedPackKey: 'gone' }).key, 'a');
  assert.equal(selectedPack(initialState()), null);

  const accounts = [{ uuid: 'u1', username: 'one', expired: false }, { uuid: 'u2', username: 'two', expired: true }];
  const auth = (activeUuid) => ({ ...initialState(), authState: { accounts, activeUuid, maxAccounts: 3 } });
  assert.equal(activeAccount(auth('u2')).username, 'two');
  assert.equal(activeAccount(auth(null)).username, 'one');
  assert.equal(launchAccount(auth('u2')), null);
  assert.equal(launchAccount(auth('u1')).uuid, 'u1');

  assert.deepEqual([2000, 6000, 16384, 16000, 65536].map(memorySliderMax), [4096, 5632, 16384, 15872, 32768]);

  const settings = { defaultMemoryMb: null, packOverrides: { a: { memoryMb: 3072, javaPath: null, extraJvmArgs: null } } };
  const withSettings = { ...s, settings };
  assert.equal(packMemoryMb(withSettings, pack('a')), 3072);
  assert.equal(packMemoryMb(withSettings, pack('b')), 6144);
  assert.equal(packMemoryMb({ ...s, settings: { ...settings, defaultMemoryMb: 4096 } }, pack('b')), 4096);
  assert.equal(packMemoryMb(s, pack('b', { recommendedMemoryMb: null })), 8192);
  assert.equal(hasOverrides({ memoryMb: null, javaPath: null, extraJvmArgs: null }), false);
  assert.equal(hasOverrides({ memoryMb: null, javaPath: null, extraJvmArgs: '' }), true);
  assert.equal(hasOverrides(null), false);
});

test('library entries: version, status line and cover letter', () => {
  assert.equal(libraryVersion(pack('a', { installedVersion: '1.0', version: '1.1' })), 'v1.0');
  assert.equal(libraryVersion(pack('a', { version: '1.1' })), 'v1.1');
  const lines = [
    [pack('a', { status: 'update-available', version: '2.0' }), null,
      { text: 'Требуется обновление', tone: 'warn', tooltip: 'Доступна версия v2.0' }],
    [pack('a', { status: 'conflict', conflicts: [{}, {}] }), null, { text: 'Конфликт (2)', tone: 'warn', tooltip: null }],
    [pack('a', { status: 'ready' }), null, { text: 'Готова', tone: 'ok', tooltip: null }],
    [pack('a', { status: 'downloading' }), progress('a', 'install', { bytesDone: 1, bytesTotal: 4 }),
      { text: 'Загрузка файлов 25%', tone: 'info', tooltip: null }],
    [pack('a', { status: 'checking' }), progress('a', 'check', { stage: 'verify', filesTotal: 12 }),
      { text: 'Проверка файлов сборки', tone: 'info', tooltip: null }],
  ];
  for (const [p, prog, expected] of lines) assert.deepEqual(libraryStatusLine(p, prog), expected);
  assert.deepEqual(['  zeta ', '', '   ', 'ёлка', '🙂x'].map(coverInitial), ['Z', 'A', 'A', 'Ё', '🙂']);
});
