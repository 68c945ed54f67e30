import test from 'node:test';
import assert from 'node:assert/strict';
import {
  defaultMemoryShown, javaRowLabel, mergeJvmArgs, resolutionNumber, themeHeading, unsavedRefusal, updateCardModel,
} from '../../../ui/src/lib/settings_screen.js';
import { sourceRows } from '../../../ui/src/lib/catalog.js';
import { initialState, memorySliderMax } from '../../../ui/src/lib/state.js';
import { fail, ok, setup } from '../support/fake_vexa.mjs';

const settings = {
  theme: 'system', catalogUrl: 'https://x', installDir: '/g', defaultMemoryMb: null, javaPath: '/old/java',
  resolution: { width: 1280, height: 720, fullscreen: true }, packOverrides: {},
};
const withSettings = (answers) => setup(answers, { state: { ...initialState(), settings } });

test('default memory and the slider maximum follow the machine', () => {
  assert.equal(defaultMemoryShown({ defaultMemoryMb: null }, 16384), 8192);
  assert.equal(memorySliderMax(16384), 16384);
  assert.equal(defaultMemoryShown({ defaultMemoryMb: null }, 3000), 4096);
  assert.equal(memorySliderMax(3000), 4096);
  assert.equal(defaultMemoryShown({ defaultMemoryMb: null }, 12000), 5632);
  assert.equal(defaultMemoryShown({ defaultMemoryMb: 6144 }, 16384), 6144);
});

test('a JVM preset appends only the arguments not yet in the field', () => {
  const cases = [
    ['-Xss2M -Dfile.encoding=UTF-8', '-Dfile.encoding=UTF-8', '-Xss2M -Dfile.encoding=UTF-8'],
    ['', '-Dfile.encoding=UTF-8', '-Dfile.encoding=UTF-8'],
    ['  -Xss2M   -XX:+UseZGC ', '-XX:+UseZGC -XX:+ZGenerational', '-Xss2M -XX:+UseZGC -XX:+ZGenerational'],
  ];
  for (const [field, args, want] of cases) assert.equal(mergeJvmArgs(field, args), want, field);
});

test('size fields: whole numbers go as typed, anything else as 0 for the shell to refuse', () => {
  const cases = [['1920', 1920], [' 639 ', 639], ['', 0], ['12.5', 0], ['-5', 0], ['abc', 0], ['99999999999', 4294967295]];
  for (const [text, want] of cases) assert.equal(resolutionNumber(text), want, text);
});

test('texts of the appearance, Java and repository blocks', () => {
  assert.equal(themeHeading('dark'), 'Тема оформления (системная: тёмная)');
  assert.equal(themeHeading('light'), 'Тема оформления (системная: светлая)');
  assert.equal(javaRowLabel({ majorVersion: 17, version: '17.0.9', managed: true }), 'Java 17 (17.0.9 · VexaLauncher)');
  assert.equal(javaRowLabel({ majorVersion: 8, version: '1.8.0_392', managed: false }), 'Java 8 (1.8.0_392 · Системная)');
  // One row per official pack and one per saved repository: a repository that provides
  // two packs is one row naming both, with one delete button.
  const rows = sourceRows(
    { customRepos: [{ repo: 'me/packs', branch: 'dev', path: 'ForLauncher/pack.json' }] },
    {
      packs: [
        { key: 'a', name: 'A', source: { repo: 'me/packs', branch: 'dev', official: false } },
        { key: 'b', name: 'B', source: { repo: 'me/packs', branch: 'dev', official: false } },
        { key: 'c', name: 'C', source: { repo: 'Drevik23/c', branch: 'main', official: true } },
      ],
      sources: [
        { repo: 'Drevik23/c', branch: 'main', path: 'ForLauncher/pack.json', official: true, packCount: 1, error: null },
        { repo: 'me/packs', branch: 'dev', path: 'ForLauncher/pack.json', official: false, packCount: 2, error: null },
      ],
    },
    false,
  );
  assert.deepEqual(rows.map((r) => [r.name, r.line, r.repo, r.official]), [
    ['C', 'Drevik23/c · ветка main · Официальный каталог', 'Drevik23/c', true],
    ['A, B', 'me/packs · ветка dev · Пользовательский', 'me/packs', false],
  ]);
});

test('the update card in each phase', () => {
  const release = {
    currentVersion: '0.4.5', latestVersion: '0.5.0', releaseName: 'Весна', releaseNotes: 'Что нового',
    asset: { name: 'Vexa.AppImage', size: 1536 }, canAutoInstall: true, installMode: 'portable',
    downloadedPath: '/d/Vexa.AppImage', progressBytesDone: 0, progressBytesTotal: 0, progressSpeed: 0, error: null,
  };
  const card = (fields, appInfo = null) => updateCardModel({ ...release, ...fields }, appInfo);

  const unknown = updateCardModel(null, null);
  assert.equal(unknown.versionLine, 'v0.4.0 · Ручной / Dev');
  assert.equal(updateCardModel(null, { version: '0.4.5' }).versionLine, 'v0.4.5 · Ручной / Dev');
  assert.equal(card({ phase: 'idle', installMode: 'installer' }).versionLine, 'v0.4.5 · Установленный (NSIS)');
  // The shell names this build's copies; its words win over the built-in ones.
  const labels = { portable: 'Portable (.AppImage)', installer: 'Установленный', manual: 'Ручной / Dev' };
  assert.equal(card({ phase: 'idle' }, { installModeLabels: labels }).versionLine, 'v0.4.5 · Portable (.AppImage)');
  assert.equal(card({ phase: 'idle', installMode: 'installer' }, { installModeLabels: labels }).versionLine,
    'v0.4.5 · Установленный');
  assert.equal(updateCardModel(null, { version: '0.4.5', installModeLabels: labels }).versionLine, 'v0.4.5 · Ручной / Dev');
  assert.deepEqual([unknown.checkLabel, unknown.checkDisabled, unknown.checkSpinning], ['Проверить и обновить', false, false]);

  assert.deepEqual([card({ phase: 'checking' }).checkLabel, card({ phase: 'checking' }).checkDisabled], ['Проверка…', true]);
  assert.equal(card({ phase: 'downloading' }).checkDisabled, true);
  const installing = card({ phase: 'installing' });
  assert.deepEqual([installing.checkLabel, installing.checkSpinning], ['Установка…', true]);
  assert.equal(installing.note, 'Устанавливается обновление v0.5.0 — лаунчер сейчас перезапустится…');

  assert.equal(card({ phase: 'up-to-date', latestVersion: null }).note, 'Новых релизов пока нет.');
  assert.equal(card({ phase: 'up-to-date', latestVersion: '0.4.5' }).note, 'Установлена актуальная версия лаунчера (v0.4.5).');

  const available = card({ phase: 'available' }).release;
  assert.deepEqual(available, {
    title: 'Доступна версия v0.5.0 · Весна',
    asset: { name: 'Vexa.AppImage', size: '1.5 КБ' },
    notes: 'Что нового',
    action: { kind: 'download', label: 'Обновить до v0.5.0' },
    downloadedNote: null,
  });
  assert.equal(card({ phase: 'available', canAutoInstall: false }).release.action.label, 'Скачать v0.5.0');
  assert.equal(card({ phase: 'available', asset: null }).release.action, null);
  assert.equal(card({ phase: 'available', releaseName: null }).release.title, 'Доступна версия v0.5.0');
  assert.deepEqual(card({ phase: 'downloaded' }).release.action, { kind: 'install', label: 'Установить и перезапустить' });
  assert.equal(card({ phase: 'downloaded', canAutoInstall: false }).release.downloadedNote, 'Скачано: /d/Vexa.AppImage');

  assert.deepEqual(card({ phase: 'downloading', progressBytesDone: 1536, progressBytesTotal: 3072, progressSpeed: 2048 }).downloading, {
    percent: 50, text: 'Загрузка v0.5.0: 50% · 1.5 КБ / 3.0 КБ · 2.0 КБ/с',
  });
  assert.equal(card({ phase: 'downloading' }).downloading.text, 'Загрузка v0.5.0: 0% · 0 Б / 0 Б · —');
  assert.equal(card({ phase: 'error', error: 'GitHub ответил HTTP 500.' }).error, 'GitHub ответил HTTP 500.');
  assert.equal(card({ phase: 'error', error: null }).error, null);
});

test('Java check: an empty field sends an empty path; a path is tested, then its runtime saved', async () => {
  const patches = [];
  const java = { path: '/usr/lib/jvm/java-17/bin/java', version: '17.0.9', majorVersion: 17, managed: false };
  const t = withSettings({
    updateSettings: (patch) => { patches.push(patch); return ok({ ...settings, ...patch }); },
    testJava: (path) => (path === 'java17' ? ok(java) : fail('java', 'Файл Java не найден', `Исполняемый файл «/x/${path}» не существует.`)),
  });
  await t.actions.checkJava('   ');
  await t.actions.checkJava(' java17 ');
  await t.actions.checkJava('nothing');
  assert.deepEqual(patches, [{ javaPath: '' }, { javaPath: java.path }]);
  assert.deepEqual(t.toasts(), [
    ['Включён автоматический выбор Java', 'ok'],
    ['Выбрана Java 17 (17.0.9)', 'ok'],
    ['Файл Java не найден: Исполняемый файл «/x/nothing» не существует.', 'warn'],
  ]);
});

test('settings changes: success texts, refusals as warnings, the stored flag kept', async () => {
  const patches = [];
  const t = withSettings({
    updateSettings: (patch) => {
      patches.push(patch);
      if (patch.resolution?.width === 100) return fail('unknown', 'Некорректная ширина окна', 'Допустимо от 640 до 7680.');
      return ok({ ...settings, ...patch });
    },
  });
  await t.actions.setResizableWindow(false);
  await t.actions.setResizableWindow(true);
  await t.actions.saveDefaultMemory(6144, true);
  await t.actions.saveDefaultMemory(4096, false);
  await t.actions.saveResolution('100', '720', 'Разрешение окна сохранено');
  await t.actions.saveResolution('1600', '900');
  await t.actions.setFullscreen(false);
  await t.actions.saveJvmArgs('  -Xss2M ');
  assert.deepEqual(patches.slice(4), [
    { resolution: { width: 100, height: 720, fullscreen: true } },
    { resolution: { width: 1600, height: 900, fullscreen: true } },
    { resolution: { width: 1600, height: 900, fullscreen: false } },
    { extraJvmArgs: '-Xss2M' },
  ]);
  assert.deepEqual(t.toasts().slice(0, 3), [
    ['Размер окна зафиксирован (1240×800)', 'ok'],
    ['Изменение размера окна лаунчера включено', 'ok'],
    ['ОЗУ по умолчанию: 6 ГБ', 'ok'],
  ]);
  assert.deepEqual(t.toasts().slice(3), [['Некорректная ширина окна: Допустимо от 640 до 7680.', 'warn'], ['JVM-аргументы сохранены', 'ok']]);
});

test('the default JVM field: a save answers its refusal, kept only while the field differs from the stored value', async () => {
  const t = withSettings({
    updateSettings: (patch) => (/ b$/.test(patch.extraJvmArgs)
      ? fail('unknown', 'Некорректные JVM-аргументы', '«b» — не JVM-аргумент.') : ok({ ...settings, ...patch })),
  });
  assert.equal(await t.actions.saveJvmArgs(' -Dx=a b '), 'Некорректные JVM-аргументы: «b» — не JVM-аргумент.');
  assert.equal(await t.actions.saveJvmArgs('-Dx="a b"'), null);
  assert.deepEqual(t.toasts(), [['Некорректные JVM-аргументы: «b» — не JVM-аргумент.', 'warn'], ['JVM-аргументы сохранены', 'ok']]);
  const refusal = 'R';
  for (const [field, stored, shown] of [
    ['-Dx=a b', '', refusal],
    ['-Dx=a c', '', refusal],
    ['-Da', '-Da', null],
    ['', '-Da', refusal],
  ]) assert.equal(unsavedRefusal(refusal, field, stored), shown, `${field} / ${stored}`);
  assert.equal(unsavedRefusal(null, 'x', ''), null);
});

test('folder, export and update commands', async () => {
  const patches = [];
  const t = withSettings({
    updateSettings: (patch) => { patches.push(patch); return ok({ ...settings, ...patch }); },
    pickDirectory: (start) => ok(start === '/g' ? '/games' : null),
    loadCatalog: ok({ packs: [] }),
    exportDiagnostics: ok('/home/me/report.json'),
    checkLauncherUpdate: ok({ phase: 'up-to-date', latestVersion: null }),
    openLauncherReleasePage: fail('unknown', 'Не удалось открыть браузер', 'нет браузера'),
    pickJavaExecutable: fail('unknown', 'x', 'y'),
  });
  await t.actions.pickInstallDir();
  await t.actions.exportDiagnostics();
  await t.actions.checkLauncherUpdate();
  await t.actions.openLauncherReleasePage();
  assert.equal(await t.actions.browseJava(), null);
  assert.deepEqual(patches, [{ installDir: '/games' }]);
  assert.equal(t.store.get().updateState.phase, 'up-to-date');
  assert.deepEqual(t.toasts(), [
    ['Отчёт сохранён: /home/me/report.json', 'ok'],
    ['Не удалось открыть браузер: нет браузера', 'warn'],
  ]);

  // A closed dialog changes nothing and shows nothing.
  const quiet = withSettings({ pickDirectory: ok(null), exportDiagnostics: ok(null) });
  await quiet.actions.pickInstallDir();
  await quiet.actions.exportDiagnostics();
  assert.deepEqual(quiet.calls, ['pickDirectory', 'exportDiagnostics']);
  assert.deepEqual(quiet.toasts(), []);
});
