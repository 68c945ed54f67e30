import test from 'node:test';
import assert from 'node:assert/strict';
import {
  drawerAttentionPacks, drawerProgress, finalResolutions, footerVersion, initialResolutions, mainButton, packErrorCard,
  packTabLabels, preflightFixButton, progressStrip, replaceChoiceLabel,
} from '../../../ui/src/lib/pack.js';
import { libraryStatusLine } from '../../../ui/src/lib/frame.js';

test('the main button by status: label, and a spinner while the pack waits', () => {
  const cases = [
    ['not-installed', 'Установить сборку', false],
    ['checking', 'Проверка…', true],
    ['downloading', 'Загрузка…', true],
    ['update-available', 'Обновить и играть', false],
    ['conflict', 'Решить конфликты', false],
    ['launching', 'Запуск игры…', true],
    ['running', 'Игра запущена', false],
    ['error', 'Повторить', false],
    ['ready', 'Играть', false],
  ];
  for (const [status, label, waiting] of cases) assert.deepEqual(mainButton(status), { label, waiting }, status);
});

test('the footer version', () => {
  assert.equal(footerVersion({ version: '1.1', installedVersion: '1.1' }), 'v1.1');
  assert.equal(footerVersion({ version: '1.1', installedVersion: '1.0' }), 'v1.0 → v1.1');
  assert.equal(footerVersion({ version: '1.1', installedVersion: null }), 'v1.1');
});

const progress = (fields) => ({
  packKey: 'k', operation: 'install', stage: 'download', label: 'Загрузка файлов сборки',
  bytesDone: 0, bytesTotal: 0, filesDone: 0, filesTotal: 0, speed: 0, cancellable: true, ...fields,
});

test('progress: the strip and the sidebar count bytes only, the drawer falls back to files', () => {
  const filesOnly = progress({ filesDone: 3, filesTotal: 12 });
  assert.deepEqual(progressStrip(filesOnly), {
    title: 'Загрузка файлов сборки',
    percent: null,
    percentText: '…',
    amount: '3 / 12 файлов',
    cancellable: true,
  });
  assert.equal(drawerProgress(filesOnly).percentText, '25%');
  assert.equal(libraryStatusLine({ status: 'downloading' }, filesOnly).text, 'Загрузка файлов');

  const bytes = progress({ bytesDone: 1536, bytesTotal: 3 * 1048576, filesDone: 1, filesTotal: 4, speed: 2048 });
  assert.equal(progressStrip(bytes).percentText, '0% · 2.0 КБ/с');
  assert.equal(progressStrip(bytes).amount, '1.5 КБ / 3.0 МБ');
  assert.equal(drawerProgress(bytes).percent, 0);

  const nothing = progress({ stage: 'java', label: 'Подготовка', cancellable: false });
  assert.equal(progressStrip(nothing).amount, null);
  assert.equal(drawerProgress(nothing).percentText, '…');
  assert.equal(drawerProgress(progress({ bytesDone: 10, bytesTotal: 5 })).percent, 100);
});

test('a stage and a detail that repeat each other are shown once', () => {
  const cases = [
    // stage, label → the strip's line, the drawer's stage line and sub line
    ['download', 'Загрузка файлов (3 / 4)', 'Загрузка файлов (3 / 4)', 'Загрузка файлов (3 / 4)', null],
    ['verify', 'Проверка файлов сборки (10 / 200)', 'Проверка файлов сборки (10 / 200)', 'Проверка файлов сборки (10 / 200)', null],
    ['minecraft', 'Установка Minecraft 1.20.1', 'Установка Minecraft 1.20.1', 'Установка Minecraft 1.20.1', null],
    ['launch', 'Запуск игры', 'Запуск игры', 'Запуск игры', null],
    ['launch', 'запуск игры', 'запуск игры', 'запуск игры', null],
    ['check', 'Загрузка описания сборки...', 'Проверка через GitHub — Загрузка описания сборки...', 'Проверка через GitHub', 'Загрузка описания сборки...'],
    ['extract', 'Распаковка архива core (1 / 3)', 'Распаковка архивов — Распаковка архива core (1 / 3)', 'Распаковка архивов', 'Распаковка архива core (1 / 3)'],
    ['java', '', 'Подготовка Java', 'Подготовка Java', null],
  ];
  for (const [stage, label, strip, drawerStage, drawerLabel] of cases) {
    const p = progress({ stage, label });
    assert.equal(progressStrip(p).title, strip, label);
    assert.deepEqual([drawerProgress(p).stage, drawerProgress(p).label], [drawerStage, drawerLabel], label);
  }
});

test('the error card belongs to its pack; a cancellation the player chose is neutral', () => {
  const failed = { code: 'offline', title: 'Нет сети', message: 'm' };
  const cancelled = { code: 'cancelled', title: 'Операция отменена', message: 'Операция отменена пользователем.' };
  const stored = { code: 'integrity', title: 'Старая ошибка', message: 'x' };
  const cases = [
    [{}, null, null],
    [{}, stored, { error: stored, tone: 'danger' }],
    [{ a: failed }, stored, { error: failed, tone: 'danger' }],
    [{ b: failed }, null, null],
    [{ b: failed }, stored, { error: stored, tone: 'danger' }],
    [{ a: cancelled }, stored, { error: cancelled, tone: 'neutral' }],
    [{}, cancelled, { error: cancelled, tone: 'neutral' }],
  ];
  for (const [operationErrors, lastError, want] of cases) {
    assert.deepEqual(packErrorCard(operationErrors, { key: 'a', lastError }), want, JSON.stringify([operationErrors, lastError]));
  }
});

test('the drawer asks attention for packs to update or settle that are not running an operation', () => {
  const packs = [
    { key: 'a', status: 'update-available' },
    { key: 'b', status: 'update-available' },
    { key: 'c', status: 'conflict' },
    { key: 'd', status: 'ready' },
  ];
  assert.deepEqual(drawerAttentionPacks(packs, { b: progress({ packKey: 'b', operation: 'check' }) }).map((p) => p.key), ['a', 'c']);
});

test('tab labels carry the news count, overrides and conflicts', () => {
  const pack = { conflicts: [] };
  assert.deepEqual(packTabLabels(pack, 0, null), {
    overview: 'Обзор', news: 'Новости (0)', settings: 'Параметры', files: 'Файлы и моды',
  });
  const labels = packTabLabels({ conflicts: [{}, {}] }, 3, { memoryMb: null, javaPath: '/j', extraJvmArgs: null });
  assert.equal(labels.news, 'Новости (3)');
  assert.equal(labels.settings, 'Параметры · изм.');
  assert.equal(labels.files, 'Файлы и моды · конфликт (2)');
  assert.equal(packTabLabels(pack, 0, { memoryMb: null, javaPath: null, extraJvmArgs: null }).settings, 'Параметры');
});

test('conflicts: all start as "replace"; "keep" only where the file may be kept', () => {
  const conflicts = [
    { path: 'config/a.toml', kind: 'modified', canKeep: true },
    { path: 'mods/core.jar', kind: 'untracked', canKeep: false },
    { path: 'config/old.toml', kind: 'obsolete-modified', canKeep: true },
  ];
  const start = initialResolutions(conflicts);
  assert.deepEqual(finalResolutions(conflicts, start), {
    'config/a.toml': 'replace', 'mods/core.jar': 'replace', 'config/old.toml': 'replace',
  });
  assert.deepEqual(finalResolutions(conflicts, { 'config/a.toml': 'keep', 'mods/core.jar': 'keep' }), {
    'config/a.toml': 'keep', 'mods/core.jar': 'replace', 'config/old.toml': 'replace',
  });
  assert.equal(replaceChoiceLabel('obsolete-modified'), 'Удалить с резервной копией');
  assert.equal(replaceChoiceLabel('modified'), 'Заменить версией из сборки (с бэкапом)');
});

test('the footer fix button: what fails decides, a busy pack shows none', () => {
  const pack = { name: 'Север', minecraft: '1.20.1' };
  const pf = (fields) => ({
    requiredJavaMajor: 17, recommendedJavaLabel: null, recommendedMemoryMb: 8192, systemMemoryMb: 16384,
    javaOk: true, memoryOk: true, ...fields,
  });
  assert.equal(preflightFixButton(pf({}), pack, false), null);
  assert.equal(preflightFixButton(null, pack, false), null);
  assert.equal(preflightFixButton(pf({ javaOk: false }), pack, true), null);
  assert.deepEqual(preflightFixButton(pf({ javaOk: false, memoryOk: false }), pack, false), {
    what: 'all',
    label: 'Поправить Java и ОЗУ',
    tooltip: 'Для MC 1.20.1 выберется Java 17, а память увеличится до 8 ГБ из 16 ГБ ОЗУ вашего ПК.',
  });
  const memory = preflightFixButton(pf({ memoryOk: false }), pack, false);
  assert.equal(memory.label, 'Мало ОЗУ · 8 ГБ');
  assert.equal(memory.tooltip, 'Для «Север» оптимально 8 ГБ из 16 ГБ ОЗУ вашего ПК — с запасом для системы.');
  const java = preflightFixButton(pf({ javaOk: false, recommendedJavaLabel: 'Java 17 (17.0.9)' }), pack, false);
  assert.equal(java.what, 'java');
  assert.equal(java.label, 'Нужна Java 17 · Исправить');
});
