import test from 'node:test';
import assert from 'node:assert/strict';
import {
  backupLine, categoryCounts, packEmptyText, sectionAddons, sectionTabLabel, serverProtectionNote, userEmptyText,
} from '../../../ui/src/lib/pack_files.js';
import { fail, ok, setup } from '../support/fake_vexa.mjs';

const addon = (fileName, fields = {}) => ({
  fileName, name: fileName.replace(/\.(jar|zip)(\.disabled)?$/i, ''), category: 'mod', source: 'user', enabled: true, sizeBytes: 10, ...fields,
});

test('counts by category: 3 user mods (one disabled) and 40 pack mods give "Моды (43)"', () => {
  const addons = [
    addon('MiniMap.jar'), addon('Zoom.jar.disabled', { enabled: false }), addon('Hud.jar'),
    ...Array.from({ length: 40 }, (_, i) => addon(`core-${i}.jar`, { source: 'pack' })),
    addon('Seus.zip', { category: 'shader' }),
    addon('Faithful.zip', { category: 'resourcepack' }),
    addon('odd.zip', { category: 'something-else' }),
  ];
  const counts = categoryCounts(addons);
  assert.deepEqual(counts, { mod: 43, shader: 1, resourcepack: 2 });
  assert.equal(sectionTabLabel('mod', counts), 'Моды (43)');
  assert.equal(sectionTabLabel('resourcepack', counts), 'Ресурс-паки (2)');
  assert.equal(sectionTabLabel('integrity', counts), 'Целостность и бэкапы');

  const all = sectionAddons(addons, { category: 'mod' });
  assert.deepEqual([all.user.length, all.pack.length, all.searching], [3, 40, false]);
  const mine = sectionAddons(addons, { category: 'mod', onlyMine: true });
  assert.deepEqual([mine.user.length, mine.pack.length], [3, 0]);
});

test('search matches the name or the file name, case-insensitive, in the content order', () => {
  const addons = [
    addon('MiniMap.jar', { name: 'Journey' }),
    addon('Core.jar', { name: 'Big Map Core', source: 'pack' }),
    addon('other.jar', { name: 'Other' }),
  ];
  const found = sectionAddons(addons, { category: 'mod', search: '  MAP ' });
  assert.deepEqual(found.user.map((a) => a.fileName), ['MiniMap.jar']);
  assert.deepEqual(found.pack.map((a) => a.fileName), ['Core.jar']);
  assert.equal(found.searching, true);
  assert.equal(userEmptyText('mod', true), 'Ничего не найдено среди ваших файлов.');
  assert.equal(userEmptyText('resourcepack', false), 'Дополнительных ресурс-паков пока нет.');
  assert.equal(packEmptyText('shader', true), 'Ничего не найдено в основе сборки.');
  assert.equal(packEmptyText('shader', false), 'В папке сборки нет файлов манифеста для раздела «Шейдеры».');
});

test('backups, the server note', () => {
  assert.equal(backupLine({ name: 'b', modifiedAt: '', filesCount: 3 }), '— · файлов: 3');
  assert.equal(backupLine({ name: 'b', modifiedAt: '2024-05-01T10:00:00Z', filesCount: 12 }), '01.05.2024, 13:00 · файлов: 12');
  assert.equal(serverProtectionNote({ server: null }), null);
  assert.match(serverProtectionNote({ server: { host: 'north.vexacraft.example' } }), /зайти на сервер north\.vexacraft\.example\. Клиентские/);
});

test('tab commands: answers, toasts, failures and a cancelled import', async () => {
  const view = { addons: [], backups: [], instanceExists: true };
  const seen = [];
  const t = setup({
    togglePackAddon: (...args) => { seen.push(['toggle', ...args]); return ok(view); },
    deletePackAddon: (...args) => { seen.push(['delete', ...args]); return fail('filesystem', 'Нет доступа', 'Файл занят'); },
    importPackAddon: (key, category) => (category === 'shader' ? ok(null) : ok(view)),
    listPackContent: fail('unknown', 'Ошибка взаимодействия с ядром', 'Command pack_list_content not found'),
  });
  const on = addon('MiniMap.jar', { name: 'MiniMap' });
  const off = addon('Zoom.jar.disabled', { name: 'Zoom', enabled: false });
  assert.equal(await t.actions.toggleAddon('k', on), view);
  assert.equal(await t.actions.toggleAddon('k', off), view);
  assert.equal(await t.actions.deleteAddon('k', on), null);
  assert.equal(await t.actions.importAddons('k', 'shader'), null);
  assert.equal(await t.actions.importAddons('k', 'mod'), view);
  assert.equal(await t.actions.listContent('k'), null);
  assert.deepEqual(seen, [['toggle', 'k', 'mod', 'MiniMap.jar'], ['toggle', 'k', 'mod', 'Zoom.jar.disabled'], ['delete', 'k', 'mod', 'MiniMap.jar']]);
  assert.deepEqual(t.toasts(), [
    ['MiniMap отключён', 'info'],
    ['Zoom включён', 'info'],
    ['Файл занят', 'warn'],
    ['Файлы добавлены в сборку', 'ok'],
    ['Command pack_list_content not found', 'warn'],
  ]);

  const deleted = setup({ deletePackAddon: ok(view) });
  await deleted.actions.deleteAddon('k', on);
  assert.deepEqual(deleted.toasts(), [['Удалён файл «MiniMap»', 'info']]);
});
