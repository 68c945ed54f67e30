// The player's main road through the page, against the fake network, the fake Yggdrasil
// server and a status server: sign in, the library, adding a repository, a pack and its
// news, server statuses, the progress of an operation in the strip, the sidebar and the
// downloads drawer, the conflict dialog, a running game, the console and a crash report,
// and the pack's own parameters.
//
// The pack services report through the test host's sample events ("__test_emit"); the
// pack commands are watched on their way out of the page, whatever they answer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { shootBothThemes } from '../support/page_tools.mjs';
import { fakesBinary, gradientPng, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const STEVE = { login: 'steve@vexacraft.example', password: 'correct horse battery', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' };
const STATUS = (online) => JSON.stringify({ version: { name: 'Paper 1.20.1' }, players: { max: 100, online }, description: 'Vexa' });

const LONG_NEWS = [
  '## Что нового',
  '',
  '- Новый мод **Create** 0.5.1',
  '- [x] Исправлены вылеты при входе',
  '- [ ] Шейдеры — в следующем выпуске',
  '',
  '| Мод | Версия |',
  '|---|---|',
  '| Create | 0.5.1 |',
  '| JEI | 15.2 |',
  '',
  'Подробности на [сайте](https://vexacraft.example/news/142) и в `config/create.toml`.',
  '',
  '> Перед обновлением сделайте копию мира.',
].join('\n');

const keys = {};

async function buildWorld(world) {
  await world.catalog(['Drevik23/vexa_north', 'Drevik23/skyblock']);
  keys.north = await world.pack(
    'Drevik23/vexa_north',
    {
      id: 'vexa-north',
      name: 'Северные земли',
      summary: 'Долгое выживание с технологиями и магией',
      description: 'Сборка для долгой игры на сервере «Север».\nТехнологии Create, магия и исследования.',
      version: '1.4.2',
      loader: { type: 'forge', version: '47.2.0' },
      server: { name: 'Север', host: 'north.vexacraft.example' },
    },
    {
      cover: gradientPng(160, 90, [20, 110, 90], [40, 60, 150]),
      news: [
        { id: 'n3', date: '2024-06-01', title: 'Обновление 1.4.2', packVersion: '1.4.2', body: LONG_NEWS },
        { id: 'n2', date: '2024-05-20', title: 'Сервер переехал', body: 'Новый адрес: `north.vexacraft.example`.\nСсылка [не откроется](javascript:alert(1)).' },
        { id: 'n1', date: '2024-05-01', title: 'Запуск сборки', body: 'Первый выпуск ~~беты~~ сборки.' },
      ],
    },
  );
  keys.sky = await world.pack('Drevik23/skyblock', {
    id: 'skyblock', name: 'Небесный остров', version: '0.9', minecraft: '1.21.1', loader: { type: 'neoforge', version: '21.1.77' },
  });
  // The player's repository that every new installation starts with.
  keys.survival = await world.pack('Drevik23/vexa_tfg', { id: 'vexa_survival', name: 'Выживание', version: '2.1' });
  keys.islands = await world.pack('someone/sky-islands', { id: 'sky-islands', name: 'Небесные острова', minecraft: '1.16.5', loader: { type: 'vanilla' } });
}

test('the main road', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, fakes } = await startWorldHost(t, binary, 'vexa-road-', buildWorld, {
    users: [STEVE],
    statusHosts: ['north.vexacraft.example', 'survival.vexacraft.example'],
  });
  await fakes.send({ op: 'status', json: STATUS(7) });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  const shoot = (name) => shootBothThemes(page, name);
  const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 15000 });
  const emit = async (event, packKey, sample) => {
    const answer = await host.invoke('__test_emit', { event, packKey, sample });
    assert.equal(answer.envelope?.ok, true, JSON.stringify(answer));
  };
  const calls = () => page.evaluate(() => window.__calls.splice(0));
  const main = page.locator('.pack-footer .btn-main');
  const strip = page.locator('.progress-strip');
  const drawer = page.locator('.drawer-layer');

  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => {
      window.__opened.push(args);
      return null;
    };
  });
  await page.goto(host.pageUrl);
  // The pack commands are watched on their way to the shell.
  await page.evaluate(() => {
    window.__calls = [];
    for (const member of ['installPack', 'playPack', 'cancelOperation', 'openInstanceFolder']) {
      const original = window.vexa[member];
      window.vexa[member] = (...args) => {
        window.__calls.push([member, ...args]);
        return original(...args);
      };
    }
  });

  await t.test('sign in through the login dialog', async () => {
    const dialog = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
    await dialog.waitFor({ timeout: 20000 });
    await dialog.getByLabel('Никнейм или Email').fill(STEVE.login);
    await dialog.getByLabel('Пароль').fill(STEVE.password);
    await dialog.getByRole('button', { name: 'Войти' }).click();
    await toast('Добро пожаловать, Steve!');
  });

  await t.test('the library lists the catalogue and the player repository, with covers', async () => {
    await page.getByText('Мои сборки (3)').waitFor({ timeout: 20000 });
    assert.deepEqual(await page.locator('.library-entry .entry-name').allTextContents(), ['Северные земли', 'Небесный остров', 'Выживание']);
    assert.match(await page.locator('.library-entry').first().locator('img').getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await page.locator('.footer-btn', { hasText: 'Все серверы' }).locator('.footer-count').textContent(), '2');
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    assert.equal(await page.locator('.pack-header-cover').getAttribute('alt'), 'Обложка сборки Северные земли');
  });

  await t.test('server statuses: the pack overview and the servers screen follow the status server', async () => {
    const badge = page.locator('.server-badge');
    await badge.filter({ hasText: /^7\/100( · \d+ мс)?$/ }).waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Все серверы' }).click();
    await page.getByRole('heading', { name: 'Серверы каталога' }).waitFor();
    const rows = page.locator('.server-row');
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).locator('.server-row-title').textContent(), /^Север· Северные земли 1\.4\.2$/);
    await rows.nth(0).locator('.server-row-status', { hasText: /north\.vexacraft\.example·Онлайн · 7\/100 игроков( · \d+ мс)?$/ }).waitFor();
    await rows.nth(1).locator('.server-row-status', { hasText: 'survival.vexacraft.example' }).waitFor();

    await fakes.send({ op: 'status', json: STATUS(9) });
    await page.getByRole('button', { name: 'Обновить все' }).click();
    for (const i of [0, 1]) await rows.nth(i).locator('.server-row-status', { hasText: 'Онлайн · 9/100 игроков' }).waitFor();

    await rows.nth(1).getByRole('button', { name: 'Копировать IP' }).click();
    await toast('Адрес survival.vexacraft.example скопирован');
    await rows.nth(1).getByRole('button', { name: 'Скопировано' }).waitFor();
    await shoot('servers');

    await fakes.send({ op: 'statusClosed' });
    await rows.nth(0).getByRole('button', { name: 'Пинг' }).click();
    await rows.nth(0).locator('.server-row-status', { hasText: /Офлайн \(.+\)/ }).waitFor({ timeout: 15000 });
    await fakes.send({ op: 'status', json: STATUS(7) });

    // "Запустить и зайти" on a pack that is not installed installs it, without joining.
    await calls();
    await rows.nth(1).getByRole('button', { name: 'Запустить и зайти' }).click();
    await page.locator('.pack-header-name', { hasText: 'Выживание' }).waitFor();
    assert.deepEqual(await calls(), [['installPack', keys.survival, undefined]]);
  });

  await t.test('adding a repository through the dialog', async () => {
    await page.getByRole('button', { name: 'Подключить репозиторий' }).click();
    const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.placeholder), 'owner/repo или https://github.com/owner/repo');
    await dialog.getByLabel('Репозиторий или URL').fill('просто текст');
    await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
    await dialog.locator('.form-error').waitFor();
    assert.match(await dialog.locator('.form-error').textContent(), /^.+: .+$/);
    await shoot('add-repository-error');

    await dialog.getByLabel('Репозиторий или URL').fill('  https://github.com/someone/sky-islands  ');
    await dialog.getByLabel('Ветка (по умолчанию main)').fill(' main ');
    await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
    await toast('Репозиторий https://github.com/someone/sky-islands добавлен');
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Мои сборки (4)').waitFor();
    const repos = (await host.invoke('settings_get')).envelope.value.customRepos.map((r) => [r.repo, r.branch]);
    assert.deepEqual(repos.at(-1), ['someone/sky-islands', 'main']);
  });

  await t.test('a pack and its news: the overview shows two, "Читать полностью →" only for a long body', async () => {
    await page.locator('.library-entry', { hasText: 'Северные земли' }).click();
    await page.getByRole('button', { name: 'Новости (3)' }).waitFor({ timeout: 15000 });
    const latest = page.locator('.card', { hasText: 'Последние новости сборки' });
    await latest.getByRole('button', { name: 'Все записи (3)' }).waitFor();
    assert.deepEqual(await latest.locator('.news-title').allTextContents(), ['Обновление 1.4.2', 'Сервер переехал']);
    assert.deepEqual(await latest.locator('.news-date').allTextContents(), ['01.06.2024 · 1.4.2', '20.05.2024']);
    assert.equal(await latest.getByRole('button', { name: 'Читать полностью →' }).count(), 1);
    await page.locator('.preflight-ready', { hasText: 'Всё готово к запуску' }).waitFor();
    await page.locator('.preflight-ready', { hasText: 'Профиль Steve' }).waitFor();
    await shoot('pack-overview');

    await latest.getByRole('button', { name: 'Читать полностью →' }).click();
    await page.getByRole('heading', { name: 'Журнал обновлений — Северные земли' }).waitFor();
    const first = page.locator('.news-item').first();
    await first.getByRole('heading', { name: 'Что нового' }).waitFor();
    assert.deepEqual(await first.locator('.md-list li').allTextContents(), [
      'Новый мод Create 0.5.1', 'Исправлены вылеты при входе', 'Шейдеры — в следующем выпуске',
    ]);
    assert.deepEqual(await first.locator('.md-check').evaluateAll((boxes) => boxes.map((b) => b.checked)), [true, false]);
    assert.deepEqual(await first.locator('.md-table td').allTextContents(), ['Create', '0.5.1', 'JEI', '15.2']);
    await first.locator('code', { hasText: 'config/create.toml' }).waitFor();
    await first.locator('blockquote', { hasText: 'Перед обновлением сделайте копию мира.' }).waitFor();
    // A link of another scheme is its text alone.
    await page.locator('.news-item', { hasText: 'Сервер переехал' }).getByText('не откроется').waitFor();
    assert.equal(await page.locator('a[href^="javascript"]').count(), 0);
    await shoot('pack-news');

    // Outside links leave through the opener path; the page stays.
    await first.getByRole('link', { name: 'сайте' }).click();
    const opened = await page.waitForFunction(() => window.__opened.length && window.__opened).then((h) => h.jsonValue());
    assert.deepEqual(opened, [['https://vexacraft.example/news/142', '_blank', 'noopener,noreferrer']]);
  });

  await t.test('progress: the strip, the sidebar, the title bar and the drawer; then its end', async () => {
    await page.getByRole('button', { name: 'Обзор' }).click();
    await emit('pack:progress', keys.north);
    await strip.locator('.progress-title', { hasText: 'Загрузка файлов — Загрузка файлов сборки' }).waitFor();
    assert.equal(await strip.locator('.progress-percent').textContent(), '25% · 1.0 КБ/с');
    assert.equal(await strip.locator('.progress-amount').textContent(), '512 Б / 2.0 КБ');
    const entry = page.locator('.library-entry', { hasText: 'Северные земли' });
    assert.equal(await entry.locator('.entry-status').textContent(), 'Загрузка файлов 25%');
    await page.locator('.tb-btn', { hasText: 'Загрузки' }).locator('.tb-count', { hasText: '(1)' }).waitFor();

    await page.getByRole('button', { name: /^Загрузки/ }).click();
    const card = drawer.locator('.drawer-card');
    await card.locator('.drawer-percent', { hasText: '25% · 1.0 КБ/с' }).waitFor();
    assert.equal(await card.locator('.drawer-pack').textContent(), 'Северные земли');
    await shoot('downloads-progress');

    await emit('pack:progress', keys.north, 'files');
    await strip.locator('.progress-percent', { hasText: /^…$/ }).waitFor();
    assert.equal(await strip.locator('.progress-amount').textContent(), '3 / 12 файлов');
    assert.equal(await strip.locator('.progress-pulse').count(), 1);
    assert.equal(await card.locator('.drawer-percent').textContent(), '25%');
    assert.equal(await entry.locator('.entry-status').textContent(), 'Загрузка файлов');

    await calls();
    await card.getByRole('button', { name: 'Отменить' }).click();
    assert.deepEqual(await calls(), [['cancelOperation', keys.north]]);

    await emit('pack:state', keys.north, 'ready');
    await strip.waitFor({ state: 'detached' });
    await drawer.locator('.drawer-row', { hasText: 'Установка / обновление завершено' }).waitFor();
    await drawer.getByText('Нет активных загрузок.', { exact: false }).waitFor();
    await drawer.locator('.drawer-backdrop').click({ position: { x: 40, y: 300 } });
    await page.waitForFunction(() => !document.querySelector('.drawer-layer.is-open'));
    assert.equal(await page.locator('.footer-status').textContent(), 'Готова·v1.0.0 → v1.4.2');
    assert.equal(await main.textContent(), 'Играть');
  });

  await t.test('conflicts: the banner, the drawer and the dialog, then Play with the choices', async () => {
    await emit('pack:state', keys.north, 'conflicts');
    await page.locator('.banner', { hasText: 'Найдены локальные изменения в файлах сборки (3)' }).waitFor();
    await page.getByRole('button', { name: 'Файлы и моды · конфликт (3)' }).waitFor();
    assert.equal(await page.locator('.library-entry', { hasText: 'Северные земли' }).locator('.entry-status').textContent(), 'Конфликт (3)');
    assert.equal(await main.textContent(), 'Решить конфликты');

    await page.getByRole('button', { name: /^Загрузки/ }).click();
    const attention = drawer.locator('.drawer-section', { has: page.getByRole('heading', { name: 'Требуют внимания (1)' }) });
    await attention.waitFor();
    const row = attention.locator('.drawer-row', { hasText: 'Северные земли' });
    assert.equal(await row.locator('.drawer-row-sub').textContent(), '1.0.0 → 1.4.2 · 3 конфл.');
    await row.getByRole('button', { name: 'Решить' }).click();
    await page.waitForFunction(() => !document.querySelector('.drawer-layer.is-open'));

    const dialog = page.getByRole('dialog', { name: 'Конфликт изменённых файлов — Северные земли' });
    await dialog.waitFor();
    const cards = dialog.locator('.conflict-card');
    assert.equal(await cards.count(), 3);
    const mandatory = cards.filter({ hasText: 'mods/core.jar' });
    await mandatory.getByText('Обязательный файл нельзя пропустить: несовпадение блокирует запуск.').waitFor();
    assert.equal(await mandatory.getByRole('radio').count(), 1);
    await cards.filter({ hasText: 'config/old.toml' }).getByText('Удалить с резервной копией').waitFor();
    await cards.filter({ hasText: 'config/a.toml' }).getByText('Оставить мою версию').click();
    await shoot('conflict-dialog');

    await calls();
    await dialog.getByRole('button', { name: 'Применить и запустить' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await calls(), [['playPack', keys.north, {
      resolutions: { 'config/a.toml': 'keep', 'mods/core.jar': 'replace', 'config/old.toml': 'replace' },
    }]]);
  });

  await t.test('a running game: "Игра запущена" opens the console, and its crash shows as a report', async () => {
    await emit('pack:state', keys.north, 'running');
    await main.filter({ hasText: 'Игра запущена' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Проверить', exact: true }).isDisabled(), true);
    await page.locator('.tb-btn', { hasText: 'Консоль' }).locator('.tb-note', { hasText: '· активна' }).waitFor();
    await main.click();
    await page.locator('.console.is-open').waitFor();
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();
    await page.waitForFunction(() => !document.querySelector('.console.is-open'));

    await emit('game:event', keys.north, 'crash');
    await emit('pack:state', keys.north, 'ready');
    const banner = page.locator('.banner', { hasText: 'Последний запуск завершился с ошибкой (код 1)' });
    await banner.waitFor();
    await page.locator('.tb-btn.is-danger', { hasText: 'Консоль· краш' }).waitFor();
    await banner.getByRole('button', { name: 'Открыть отчёт' }).click();
    const crash = page.locator('.console.is-open .crash-card');
    await crash.locator('.crash-title', { hasText: /^Краш-репорт Северные земли \(код 1\) · \d\d:\d\d:\d\d$/ }).waitFor();
    await crash.locator('.crash-text', { hasText: 'java.lang.IllegalStateException: stand-in crash' }).waitFor();
    await shoot('console-crash');

    await calls();
    await crash.getByRole('button', { name: 'crash-reports/' }).click();
    assert.deepEqual(await calls(), [['openInstanceFolder', keys.north, 'crash-reports']]);
    await crash.getByRole('button', { name: 'Скрыть' }).click();
    await crash.waitFor({ state: 'detached' });
    await banner.waitFor({ state: 'detached' });
  });

  await t.test('the console: filters, search, copy and clear, while new entries keep arriving', async () => {
    const lines = page.locator('.console .log-line');
    const scopes = async () => new Set(await page.locator('.console .log-scope').allTextContents());
    await page.getByRole('button', { name: 'Лаунчер', exact: true }).click();
    assert.ok((await lines.count()) > 0);
    await page.getByRole('button', { name: 'Ошибки', exact: true }).click();
    for (const level of await lines.evaluateAll((all) => all.map((l) => l.querySelector('.log-scope').className))) {
      assert.match(level, /tone-(danger|warn)/);
    }
    await page.getByRole('button', { name: 'Все', exact: true }).click();
    // The test host notes each native dialog in the log under its own scope.
    await page.evaluate(() => window.vexa.pickDirectory());
    await page.getByLabel('Поиск в логах').fill('TESTHOST');
    await lines.filter({ hasText: 'отменён' }).first().waitFor();
    assert.deepEqual([...(await scopes())], ['[testhost]']);
    await page.getByLabel('Поиск в логах').fill('');

    await page.getByRole('button', { name: 'Копировать', exact: true }).click();
    await toast('Логи скопированы в буфер обмена');
    await page.getByRole('button', { name: 'Скопировано', exact: true }).waitFor();

    await page.getByRole('button', { name: 'Очистить', exact: true }).click();
    await page.getByText('Нет записей по выбранному фильтру. Запустите игру или проверьте файлы сборки.').waitFor();
    // The native dialog note of the test host is a new entry.
    await page.evaluate(() => window.vexa.pickDirectory());
    await lines.filter({ hasText: 'отменён' }).waitFor();
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();
  });

  await t.test('the pack parameters: a refused JVM save warns, a good one saves, then the reset', async () => {
    await page.getByRole('button', { name: 'Параметры', exact: true }).click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill(`-Dx=${'a'.repeat(2000)}`);
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await page.locator('.toast.toast-warn', { hasText: 'Некорректные JVM-аргументы' }).waitFor();
    assert.equal(await page.locator('.toast', { hasText: 'JVM-аргументы сборки сохранены' }).count(), 0);

    await field.fill('  -Dfile.encoding=UTF-8  ');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('JVM-аргументы сборки сохранены');
    await page.getByRole('button', { name: 'Параметры · изм.' }).waitFor();
    assert.equal(await field.inputValue(), '-Dfile.encoding=UTF-8');
    assert.equal((await host.invoke('settings_get')).envelope.value.packOverrides[keys.north].extraJvmArgs, '-Dfile.encoding=UTF-8');
    await shoot('pack-params');

    await page.getByRole('button', { name: 'Сбросить к общим' }).click();
    await toast('Параметры сборки сброшены к общим');
    await page.getByRole('button', { name: 'Параметры', exact: true }).waitFor();
    assert.equal(await field.inputValue(), '');
  });

  await t.test('a failed operation shows its error card, whose retry repeats the main action', async () => {
    await emit('pack:state', keys.north, 'error');
    const card = page.locator('.error-card', { hasText: 'Не удалось скачать файл' });
    await card.waitFor();
    await card.getByText('Сервер ответил 503 на запрос mods/core.jar.').waitFor();
    assert.equal(await main.textContent(), 'Повторить');
    await page.getByRole('button', { name: 'Обзор' }).click();
    await shoot('pack-error');
    await calls();
    await card.getByRole('button', { name: 'Повторить' }).click();
    assert.deepEqual((await calls()).map((c) => c[0]), ['playPack']);
  });

  await t.test('no page error', async () => {
    assert.deepEqual(problems.pageErrors, []);
  });
});
