import test from 'node:test';
import assert from 'node:assert/strict';
import {
  formatBytes, formatDateTime, formatGb, formatLogTime, formatNewsDate, formatSpeed, isCommunityHost,
  requiredJavaForMinecraft, serverAddressLabel, serverKey, versionLabel,
} from '../../../ui/src/lib/format.js';
import { loaderLabel, progressPercent, stageLabel, statusLabel, statusTone } from '../../../ui/src/lib/labels.js';

const table = (name, fn, cases) =>
  test(name, () => {
    for (const [input, expected] of cases) {
      assert.equal(fn(...(Array.isArray(input) ? input : [input])), expected, `${name}(${JSON.stringify(input)})`);
    }
  });

table('formatBytes', formatBytes, [
  [0, '0 Б'], [-5, '0 Б'], [NaN, '0 Б'], [Infinity, '0 Б'], [null, '0 Б'],
  [1, '1 Б'], [1023, '1023 Б'], [1024, '1.0 КБ'], [1536, '1.5 КБ'], [15360, '15 КБ'],
  [1048576, '1.0 МБ'], [10 * 1048576, '10 МБ'], [1.5 * 1024 ** 3, '1.5 ГБ'],
  [1024 ** 4, '1.0 ТБ'], [5000 * 1024 ** 4, '5000 ТБ'],
]);

table('formatSpeed', formatSpeed, [[0, '—'], [-1, '—'], [NaN, '—'], [2048, '2.0 КБ/с'], [512, '512 Б/с']]);

table('formatGb', formatGb, [[8192, '8 ГБ'], [2560, '2.5 ГБ'], [1024, '1 ГБ'], [3000, '2.9 ГБ'], [0, '0 ГБ']]);

table('versionLabel', versionLabel, [
  ['1.2.0', 'v1.2.0'], ['  1.2 ', 'v1.2'], ['v3', 'v3'], ['V3', 'V3'], ['', '—'], ['   ', '—'], [null, '—'],
]);

table('formatNewsDate', formatNewsDate, [
  ['2024-03-07', '07.03.2024'], ['2024-03-07T10:00:00Z', '07.03.2024'], ['вчера', 'вчера'], ['24-03-07', '24-03-07'],
]);

table('requiredJavaForMinecraft', requiredJavaForMinecraft, [
  ['1.16.5', 8], ['1.12.2', 8], ['1.7.10', 8], ['1.17', 17], ['1.18.2', 17], ['1.20.4', 17], ['1.20', 17],
  ['1.20.5', 21], ['1.21', 21], ['1.21.1', 21], ['b1.7.3', 21], ['', 21], [' 1.16.5 ', 8], [null, 21],
]);

table('serverKey', serverKey, [[['mc.vexacraft.example', null], 'mc.vexacraft.example:25565'], [['a.b', 25570], 'a.b:25570']]);
table('serverAddressLabel', serverAddressLabel, [
  [['a.b', null], 'a.b'], [['a.b', 25565], 'a.b'], [['a.b', 25570], 'a.b:25570'],
]);

table('isCommunityHost', (h) => isCommunityHost(h, 'vexacraft.example'), [
  ['mc.vexacraft.example', true], ['  MC.VexaCraft.Example.. ', true], ['vexacraft.example', false], ['.vexacraft.example', false],
  ['evil-vexacraft.example', false], ['mc.vexacraft.example.evil.com', false], ['', false], [null, false],
]);

test('log and date-time formatting use the Russian locale and keep unparsable text', () => {
  const ts = '2024-05-01T07:08:09.123Z';
  const local = new Date(ts);
  const two = (n) => String(n).padStart(2, '0');
  assert.equal(formatLogTime(ts), `${two(local.getHours())}:${two(local.getMinutes())}:${two(local.getSeconds())}`);
  assert.equal(formatLogTime('не время'), 'не время');
  assert.match(formatDateTime(ts), /^\d{2}\.\d{2}\.2024, \d{2}:\d{2}$/);
  assert.equal(formatDateTime('garbage'), 'garbage');
});

test('status, stage and loader labels', () => {
  const statuses = [
    ['not-installed', 'Не установлена', 'neutral'], ['checking', 'Проверяется…', 'info'],
    ['downloading', 'Загружается…', 'info'], ['update-available', 'Требуется обновление', 'warn'],
    ['ready', 'Готова', 'ok'], ['conflict', 'Конфликт файлов', 'warn'], ['error', 'Ошибка', 'danger'],
    ['launching', 'Запускается…', 'info'], ['running', 'В игре', 'ok'],
  ];
  for (const [status, label, tone] of statuses) {
    assert.equal(statusLabel(status), label);
    assert.equal(statusTone(status), tone);
  }
  assert.equal(stageLabel('loader'), 'Установка загрузчика модов');
  assert.equal(stageLabel('launch'), 'Запуск игры');
  assert.equal(loaderLabel({ type: 'vanilla', version: '' }), 'Обычный (Vanilla)');
  assert.equal(loaderLabel({ type: 'neoforge', version: '21.1.77' }), 'NeoForge 21.1.77');
  assert.equal(loaderLabel({ type: 'fabric', version: '0.16.9' }), 'Fabric 0.16.9');
  assert.equal(progressPercent({ bytesDone: 5, bytesTotal: 0 }), null);
  assert.equal(progressPercent({ bytesDone: 1, bytesTotal: 3 }), 33);
  assert.equal(progressPercent({ bytesDone: 9, bytesTotal: 3 }), 100);
});
