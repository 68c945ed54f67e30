// The player's main road through the page, as a player walks it, against the real test
// host, the fake network (the catalogue, the packs' repositories and files, Mojang's
// version files), the fake Yggdrasil server, a status server and the stand-in game run
// by the machine's JDK: sign in, the library, adding a repository, a pack and its news,
// server statuses, choosing Java, an installation cancelled and resumed with its
// progress in the strip, the sidebar and the downloads drawer, the instance's folders,
// a player's edit meeting a new version in the conflict dialog, Play with the game's
// output in the console, a crash and its report, joining the server from the servers
// screen, the pack's own parameters, and a failed check with its error card.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { hostPrinted, openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { focusedAttribute, recordToasts, shootBothThemes, waitForToast } from '../support/page_tools.mjs';
import { RAW, fakesBinary, gradientPng, packJson, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game' : false;

const STEVE = { login: 'steve@vexacraft.example', password: 'correct horse battery', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' };
const STATUS = (online) => JSON.stringify({ version: { name: 'Paper 1.20.1' }, players: { max: 100, online }, description: 'Vexa' });

const NORTH = 'Drevik23/vexa_north';
const NORTH_HOST = 'north.vexacraft.example';
const BIG_FILE = 'resourcepacks/north-textures.zip';
// Made-up bytes, the same in every version.
const BIG_BODY = Buffer.alloc(4 * 1024 * 1024, 'north textures ');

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

const NORTH_DESCRIPTION = {
  id: 'vexa-north',
  name: 'Северные земли',
  summary: 'Долгое выживание с технологиями и магией',
  description: 'Сборка для долгой игры на сервере «Север».\nТехнологии Create, магия и исследования.',
  loader: { type: 'vanilla' },
  server: { name: 'Север', host: NORTH_HOST },
};

// The pack's files in one version: two mods, an option file the player may keep, and a
// large texture archive.
function northFiles(version) {
  return [
    { path: 'mods/core.jar', body: `core ${version}` },
    { path: 'mods/north-magic.jar', body: 'magic 1' },
    { path: 'config/options.toml', body: `render_distance = ${version === '1.4.2' ? 12 : 16}\n`, required: false },
    { path: BIG_FILE, body: BIG_BODY },
  ];
}

const release = (version) => `${NORTH}/releases/download/${version}/`;

const keys = {};

async function buildWorld(world) {
  await world.catalog([NORTH, 'Drevik23/skyblock']);
  keys.north = await world.pack(NORTH, { ...NORTH_DESCRIPTION, version: '1.4.2' }, {
    files: northFiles('1.4.2'),
    cover: gradientPng(160, 90, [20, 110, 90], [40, 60, 150]),
    news: [
      { id: 'n3', date: '2024-06-01', title: 'Обновление 1.4.2', packVersion: '1.4.2', body: LONG_NEWS },
      { id: 'n2', date: '2024-05-20', title: 'Сервер переехал', body: 'Новый адрес: `north.vexacraft.example`.\nСсылка [не откроется](javascript:alert(1)).' },
      { id: 'n1', date: '2024-05-01', title: 'Запуск сборки', body: 'Первый выпуск ~~беты~~ сборки.' },
    ],
  });
  keys.sky = await world.pack('Drevik23/skyblock', {
    id: 'skyblock', name: 'Небесный остров', version: '0.9', minecraft: '1.21.1', loader: { type: 'neoforge', version: '21.1.77' },
  });
  // The player's repository that every new installation starts with.
  keys.survival = await world.pack('Drevik23/vexa_tfg', { id: 'vexa_survival', name: 'Выживание', version: '2.1' });
  keys.islands = await world.pack('someone/sky-islands', { id: 'sky-islands', name: 'Небесные острова', minecraft: '1.16.5', loader: { type: 'vanilla' } });
}

// Publishes `version` of the northern pack: its files, its manifest and its description
// (`manifestUrl` overrides where the description points).
async function publishNorth(world, version, { manifestUrl = null } = {}) {
  const fields = { ...NORTH_DESCRIPTION, version, cover: 'ForLauncher/cover.png' };
  await world.pack(NORTH, fields, { files: northFiles(version) });
  if (manifestUrl) await world.put(RAW, `${NORTH}/main/ForLauncher/pack.json`, packJson(NORTH, { ...fields, manifestUrl }));
}

test('the main road', { skip, timeout: 300000 }, async (t) => {
  const { host, browser, fakes, world, dataHome } = await startWorldHost(t, binary, 'vexa-road-', buildWorld, {
    users: [STEVE],
    statusHosts: [NORTH_HOST, 'survival.vexacraft.example'],
    // The mod the player picks in the import dialog.
    hostArgs: (home) => {
      const mod = join(home, 'Sodium.jar');
      writeFileSync(mod, 'sodium');
      return ['--dialog-answer', mod];
    },
  });
  await fakes.send({ op: 'status', json: STATUS(7) });
  // Minecraft whose client is the stand-in game, and the agent.
  await fakes.send({ op: 'runnable' });
  // The large archive comes slowly at first, waits at its first mebibyte until the test
  // has looked at the drawer, and never comes whole while it is slow: the drawer's
  // percentage moves, and the cancel lands in the download, however loaded the machine.
  const bigUrl = `https://github.com/${release('1.4.2')}${BIG_FILE}`;
  const slowBig = (fields) =>
    fakes.send({ op: 'slow', url: bigUrl, file: join(world.dir, 'github.com', release('1.4.2'), BIG_FILE), pieceDelayMs: 150, ...fields });
  await slowBig({ holdAt: 1024 * 1024 });

  const instance = join(dataHome, 'VexaLauncher', 'gamedata', 'instances', keys.north);
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  const shoot = (name, options) => shootBothThemes(page, name, options);
  const toast = (text) => waitForToast(page, text, 20000);
  const main = page.locator('.pack-footer .btn-main');
  const footerStatus = page.locator('.footer-status');
  const strip = page.locator('.progress-strip');
  const drawer = page.locator('.drawer-layer');
  const errorCard = page.locator('.pack-body .error-card');
  const northEntry = page.locator('.library-entry', { hasText: 'Северные земли' });
  const long = { timeout: 60000 };
  const openDrawer = async () => {
    await page.getByRole('button', { name: /^Загрузки/ }).click();
    await page.locator('.drawer-layer.is-open').waitFor();
  };
  const closeDrawer = async () => {
    await page.getByRole('button', { name: 'Закрыть панель загрузок' }).click();
    await page.waitForFunction(() => !document.querySelector('.drawer-layer.is-open'));
  };
  const closeConsole = async () => {
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();
    await page.waitForFunction(() => !document.querySelector('.console.is-open'));
  };
  // How often the launcher logged the end of the pack's game: the sign that a launch went
  // all the way, which the main button cannot give ("Играть" shows before and after).
  const gameEnds = async () => (await host.invoke('logs_get')).envelope.value
    .filter((entry) => entry.message.startsWith(`Процесс Minecraft (${keys.north}) завершился`)).length;
  const waitForGameEnd = async (before) => {
    const until = Date.now() + long.timeout;
    while ((await gameEnds()) <= before) {
      if (Date.now() > until) assert.fail(`the game did not end a launch after ${before} ends`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const packTab = (name) => page.getByRole('navigation', { name: 'Разделы сборки' }).getByRole('button', { name });

  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => {
      window.__opened.push(args);
      return null;
    };
    // Every label the main button shows, in order, for the nine states.
    window.__mainLabels = [];
    const note = () => {
      const label = document.querySelector('.pack-footer .btn-main')?.textContent;
      if (label && window.__mainLabels.at(-1) !== label) window.__mainLabels.push(label);
    };
    new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await page.goto(host.pageUrl);

  // Each step stands on the ones before it: after a failure the rest are skipped.
  let failed = false;
  const step = (name, fn) =>
    t.test(name, { skip: failed && 'an earlier step failed' }, async () => {
      try {
        await fn();
      } catch (err) {
        failed = true;
        throw err;
      }
    });

  await step('sign in through the login dialog', async () => {
    const dialog = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
    await dialog.waitFor({ timeout: 20000 });
    await dialog.getByLabel('Никнейм или Email').fill(STEVE.login);
    await dialog.getByLabel('Пароль').fill(STEVE.password);
    await dialog.getByRole('button', { name: 'Войти' }).click();
    await toast('Добро пожаловать, Steve!');
  });

  await step('the library lists the catalogue and the player repository, with covers', async () => {
    await page.getByText('Мои сборки (3)').waitFor({ timeout: 20000 });
    assert.deepEqual(await page.locator('.library-entry .entry-name').allTextContents(), ['Северные земли', 'Небесный остров', 'Выживание']);
    assert.match(await northEntry.locator('img').getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await page.locator('.footer-btn', { hasText: 'Все серверы' }).locator('.footer-count').textContent(), '2');
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    assert.equal(await page.locator('.pack-header-cover').getAttribute('alt'), 'Обложка сборки Северные земли');
    assert.equal(await main.textContent(), 'Установить сборку');
    assert.equal(await footerStatus.textContent(), 'Не установлена·v1.4.2');
  });

  await step('server statuses: the pack overview and the servers screen follow the status server', async () => {
    await page.locator('.server-badge').filter({ hasText: /^7\/100( · \d+ мс)?$/ }).waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Все серверы' }).click();
    await page.getByRole('heading', { name: 'Серверы каталога' }).waitFor();
    const rows = page.locator('.server-row');
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).locator('.server-row-title').textContent(), /^Север· Северные земли 1\.4\.2$/);
    await rows.nth(0).locator('.server-row-status', { hasText: /north\.vexacraft\.example·Онлайн · 7\/100 игроков( · \d+ мс)?$/ }).waitFor();

    await fakes.send({ op: 'status', json: STATUS(9) });
    await page.getByRole('button', { name: 'Обновить все' }).click();
    for (const i of [0, 1]) await rows.nth(i).locator('.server-row-status', { hasText: 'Онлайн · 9/100 игроков' }).waitFor();

    await rows.nth(1).getByRole('button', { name: 'Копировать IP' }).click();
    await toast('Адрес survival.vexacraft.example скопирован');
    await shoot('servers');

    await fakes.send({ op: 'statusClosed' });
    await rows.nth(0).getByRole('button', { name: 'Пинг' }).click();
    await rows.nth(0).locator('.server-row-status', { hasText: /Офлайн \(.+\)/ }).waitFor({ timeout: 15000 });
    await fakes.send({ op: 'status', json: STATUS(7) });
    await rows.nth(0).getByRole('button', { name: 'Пинг' }).click();
    await rows.nth(0).locator('.server-row-status', { hasText: 'Онлайн · 7/100 игроков' }).waitFor({ timeout: 15000 });
  });

  await step('adding a repository through the dialog', async () => {
    await page.getByRole('button', { name: 'Подключить репозиторий' }).click();
    const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    const hint = 'owner/repo или https://github.com/owner/repo';
    assert.equal(await focusedAttribute(page, 'placeholder', hint), hint);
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

  await step('a pack and its news: the overview shows two, "Читать полностью →" only for a long body', async () => {
    await northEntry.click();
    await packTab('Новости (3)').waitFor({ timeout: 15000 });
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

  await step('the machine\'s Java is chosen on the settings screen', async () => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('button', { name: 'Найти Java' }).click();
    await toast('Список Java обновлён');
    const row = page.locator('.java-row', { hasText: /^Java 17 / }).first();
    await row.getByRole('button', { name: 'Выбрать' }).click();
    await toast('Выбрана Java 17');
    await row.getByRole('button', { name: 'Выбрана' }).waitFor();
    await northEntry.click();
    await packTab('Обзор').click();
  });

  await step('an installation: the strip, the sidebar and the drawer move; cancelled, then resumed', async () => {
    await main.click();
    // The large archive comes slowly: the operation stays in its download for a while.
    // The stage's words begin the label ("Загрузка файлов (1 / 4)"): said once, not twice.
    await strip.locator('.progress-title', { hasText: /^Загрузка файлов \(\d+ \/ \d+\)$/ }).waitFor(long);
    await strip.locator('.progress-amount', { hasText: / \/ \d/ }).waitFor(long);
    assert.equal(await main.textContent(), 'Загрузка…');
    assert.equal(await main.isDisabled(), true);
    await northEntry.locator('.entry-status', { hasText: /^Загрузка файлов( \d+%)?$/ }).waitFor();
    await page.locator('.tb-btn', { hasText: 'Загрузки' }).locator('.tb-count', { hasText: '(1)' }).waitFor();
    await shoot('install-progress');

    await openDrawer();
    const card = drawer.locator('.drawer-card');
    assert.equal(await card.locator('.drawer-pack').textContent(), 'Северные земли');
    const percent = async () => Number((await card.locator('.drawer-percent').textContent()).match(/^(\d+)%/)?.[1] ?? -1);
    const before = await percent();
    await slowBig({});
    await page.waitForFunction((p) => {
      const text = document.querySelector('.drawer-card .drawer-percent')?.textContent ?? '';
      return Number(text.match(/^(\d+)%/)?.[1] ?? -1) > p;
    }, before, long);
    await shoot('downloads-progress');

    await card.getByRole('button', { name: 'Отменить' }).click();
    await drawer.getByText('Нет активных загрузок.', { exact: false }).waitFor(long);
    await closeDrawer();
    // The player chose it: told calmly, not as a red alarm.
    const cancelled = errorCard.filter({ hasText: 'Операция отменена' });
    await cancelled.waitFor();
    assert.equal(await cancelled.getAttribute('role'), 'status');
    assert.match(await cancelled.getAttribute('class'), /error-card-neutral/);
    assert.equal(await page.locator('.pack-body .error-card:not(.error-card-neutral)').count(), 0);
    assert.equal(await cancelled.getByRole('button').textContent(), 'Продолжить');
    assert.equal(await main.textContent(), 'Установить сборку');
    assert.equal(await footerStatus.textContent(), 'Не установлена·v1.4.2');
    await shoot('install-cancelled');

    // Now the network is quick: the installation goes on from where the archive stopped.
    await fakes.send({ op: 'slow', url: bigUrl, pieceDelayMs: 0 });
    await main.click();
    await errorCard.waitFor({ state: 'detached' });
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    assert.equal(await footerStatus.textContent(), 'Готова·v1.4.2');
    await strip.waitFor({ state: 'detached' });
    const big = await fakes.send({ op: 'requests', prefix: bigUrl });
    assert.ok(big.ranged >= 1, `the archive resumed with a range: ${JSON.stringify(big)}`);
    assert.equal((await readFile(join(instance, 'config', 'options.toml'), 'utf8')), 'render_distance = 12\n');

    await openDrawer();
    await drawer.locator('.drawer-row', { hasText: 'Установка / обновление завершено' }).waitFor();
    await shoot('downloads-recent');
    await closeDrawer();
    await shoot('pack-ready');
  });

  await step('the quick folder buttons open the instance\'s folders through the shell', async () => {
    const folders = page.locator('.card', { hasText: 'Быстрый доступ к папкам экземпляра' });
    const opened = `VEXA_TESTHOST open-folder ${instance}`;
    await folders.getByRole('button', { name: 'mods' }).click();
    assert.equal(await hostPrinted(host, opened), `${opened}/mods`);
    await folders.getByRole('button', { name: 'Корень' }).click();
    assert.equal(await hostPrinted(host, opened, { count: 2 }), opened);
  });

  await step('the pack\'s files: its own mods protected, the player\'s imported and switched off', async () => {
    await packTab('Файлы и моды').click();
    await page.getByRole('heading', { name: 'Основа сборки (2)' }).waitFor(long);
    assert.equal(await page.getByText('Из сборки', { exact: true }).count(), 2);
    await page.getByRole('button', { name: 'Добавить мод (.jar)' }).click();
    await toast('Файлы добавлены в сборку');
    await page.getByRole('heading', { name: 'Добавленные вами (1)' }).waitFor();
    await page.getByRole('switch', { name: 'Отключить Sodium' }).click();
    await toast('Sodium отключён');
    await page.getByRole('switch', { name: 'Включить Sodium' }).waitFor();
    assert.equal(await readFile(join(instance, 'mods', 'Sodium.jar.disabled'), 'utf8'), 'sodium');
    await packTab('Обзор').click();
  });

  await step('a player\'s edit meets a new version: the conflict dialog, then Play', async () => {
    await writeFile(join(instance, 'config', 'options.toml'), 'render_distance = 32\n');
    // The game runs until the test lets it end, so its running state can be seen.
    const letGameEnd = join(instance, 'let-the-game-end');
    await packTab('Параметры').click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill('-Dstandin.waitFor=let-the-game-end');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('JVM-аргументы сборки сохранены');
    await packTab('Обзор').click();

    await publishNorth(world, '1.5.0');
    await page.getByRole('button', { name: 'Обновить каталог' }).click();
    await main.filter({ hasText: 'Обновить и играть' }).waitFor(long);
    assert.equal(await footerStatus.textContent(), 'Требуется обновление·v1.4.2 → v1.5.0');
    assert.equal(await northEntry.locator('.tooltip').textContent(), 'Доступна версия v1.5.0');
    await shoot('pack-update-available');

    await main.click();
    const dialog = page.getByRole('dialog', { name: 'Конфликт изменённых файлов — Северные земли' });
    await dialog.waitFor(long);
    assert.equal(await main.textContent(), 'Решить конфликты');
    await page.locator('.banner', { hasText: 'Найдены локальные изменения в файлах сборки (1)' }).waitFor();
    const cards = dialog.locator('.conflict-card');
    assert.equal(await cards.count(), 1);
    await cards.getByText('config/options.toml').waitFor();
    await cards.getByText('Изменён игроком').waitFor();
    await cards.getByText('Оставить мою версию').click();
    await shoot('conflict-dialog');
    await dialog.getByRole('button', { name: 'Применить и запустить' }).click();
    await dialog.waitFor({ state: 'detached' });

    await main.filter({ hasText: 'Игра запущена' }).waitFor(long);
    assert.equal(await page.getByRole('button', { name: 'Проверить', exact: true }).isDisabled(), true);
    await page.locator('.tb-btn', { hasText: 'Консоль' }).locator('.tb-note', { hasText: '· активна' }).waitFor();
    assert.equal(await footerStatus.textContent(), 'В игре·v1.5.0');
    await shoot('pack-running');
    // The player's choice held; the pack's own files moved on.
    assert.equal(await readFile(join(instance, 'config', 'options.toml'), 'utf8'), 'render_distance = 32\n');
    assert.equal(await readFile(join(instance, 'mods', 'core.jar'), 'utf8'), 'core 1.5.0');

    // "Игра запущена" opens the console, where the game's output arrives, its session masked.
    await main.click();
    await page.locator('.console.is-open').waitFor();
    await page.getByRole('button', { name: 'Minecraft', exact: true }).click();
    const lines = page.locator('.console .log-line');
    await lines.filter({ hasText: 'Stand-in game for Steve' }).waitFor(long);
    await lines.filter({ hasText: 'Session <скрыто> ready' }).waitFor();
    await writeFile(letGameEnd, '');
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await lines.filter({ hasText: /завершился с кодом/ }).waitFor();
    const sessions = JSON.parse(await readFile(join(dataHome, 'VexaLauncher', 'auth_sessions.json'), 'utf8'));
    const token = sessions.accounts[0].accessToken;
    assert.ok(token.length > 8);
    assert.equal((await page.content()).includes(token), false, 'the session token reaches the page');
    await shoot('console-game');
    await page.getByRole('button', { name: 'Все', exact: true }).click();
    await closeConsole();
  });

  await step('a crash: its banner, and its report in the console', async () => {
    await packTab('Параметры').click();
    await page.getByLabel('Дополнительные JVM-аргументы для этой сборки').fill('-Dstandin.crash=boom -Dstandin.exit=1');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('JVM-аргументы сборки сохранены');
    await packTab('Обзор').click();

    await main.click();
    const banner = page.locator('.banner', { hasText: 'Последний запуск завершился с ошибкой (код 1)' });
    await banner.waitFor(long);
    await page.locator('.tb-btn.is-danger', { hasText: 'Консоль· краш' }).waitFor();
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await banner.getByRole('button', { name: 'Открыть отчёт' }).click();
    const crash = page.locator('.console.is-open .crash-card');
    await crash.locator('.crash-title', { hasText: /^Краш-репорт Северные земли \(код 1\) · \d\d:\d\d:\d\d$/ }).waitFor();
    await crash.locator('.crash-text', { hasText: '// boom' }).waitFor();
    await shoot('console-crash');

    await crash.getByRole('button', { name: 'crash-reports/' }).click();
    await hostPrinted(host, `VEXA_TESTHOST open-folder ${join(instance, 'crash-reports')}`);
    await crash.getByRole('button', { name: 'Скрыть' }).click();
    await crash.waitFor({ state: 'detached' });
    await banner.waitFor({ state: 'detached' });
    await closeConsole();
  });

  await step('the pack parameters: a refused JVM save warns, then the reset', async () => {
    await packTab('Параметры · изм.').click();
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    await field.fill(`-Dx=${'a'.repeat(2000)}`);
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await page.locator('.toast.toast-warn', { hasText: 'Некорректные JVM-аргументы' }).waitFor();
    assert.equal(await field.inputValue(), `-Dx=${'a'.repeat(2000)}`);
    assert.equal((await host.invoke('settings_get')).envelope.value.packOverrides[keys.north].extraJvmArgs,
      '-Dstandin.crash=boom -Dstandin.exit=1');
    await shoot('pack-params');

    await page.getByRole('button', { name: 'Сбросить к общим' }).click();
    await toast('Параметры сборки сброшены к общим');
    await packTab('Параметры').waitFor();
    assert.equal(await field.inputValue(), '');
  });

  await step('"Запустить и зайти" on the servers screen starts the game joining the server', async () => {
    await rm(join(instance, 'stand-in-args.bin'), { force: true });
    const ends = await gameEnds();
    await page.getByRole('button', { name: 'Все серверы' }).click();
    const row = page.locator('.server-row', { hasText: 'Северные земли' });
    await row.getByRole('button', { name: 'Запустить и зайти' }).click();
    await page.locator('.pack-header-name', { hasText: 'Северные земли' }).waitFor();
    await waitForGameEnd(ends);
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    const args = (await readFile(join(instance, 'stand-in-args.bin'), 'utf8')).split('\0');
    assert.equal(args[args.indexOf('--quickPlayMultiplayer') + 1], NORTH_HOST);
    assert.equal(args[args.indexOf('--username') + 1], 'Steve');
  });

  await step('the console: filters, search, copy and clear, while new entries keep arriving', async () => {
    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.locator('.console.is-open').waitFor();
    const lines = page.locator('.console .log-line');
    await page.getByRole('button', { name: 'Лаунчер', exact: true }).click();
    assert.ok((await lines.count()) > 0);
    assert.equal(await page.locator('.console .log-scope', { hasText: '[minecraft]' }).count(), 0);
    await page.getByRole('button', { name: 'Ошибки', exact: true }).click();
    // The stand-in game's error stream is a warning of the game's scope.
    await lines.filter({ hasText: 'stand-in warning' }).first().waitFor();
    for (const level of await lines.evaluateAll((all) => all.map((l) => l.querySelector('.log-scope').className))) {
      assert.match(level, /tone-(danger|warn)/);
    }
    await page.getByRole('button', { name: 'Все', exact: true }).click();
    await page.getByLabel('Поиск в логах').fill('MINECRAFT');
    await lines.filter({ hasText: 'Stopping!' }).first().waitFor();
    for (const line of await lines.allTextContents()) assert.match(line.toLowerCase(), /minecraft/);
    await page.getByLabel('Поиск в логах').fill('');

    await page.getByRole('button', { name: 'Копировать', exact: true }).click();
    await toast('Логи скопированы в буфер обмена');

    await page.getByRole('button', { name: 'Очистить', exact: true }).click();
    await page.getByText('Нет записей по выбранному фильтру. Запустите игру или проверьте файлы сборки.').waitFor();
    // The test host notes each native dialog in the log: a new entry arrives.
    await page.evaluate(() => window.vexa.pickDirectory());
    await lines.filter({ hasText: 'отменён' }).waitFor();
    await closeConsole();
  });

  await step('a check that cannot reach the manifest shows its error card; its retry plays', async () => {
    await publishNorth(world, '1.5.0', { manifestUrl: `https://github.com/${release('1.5.0')}gone.json` });
    await packTab('Обзор').click();
    await page.getByRole('button', { name: 'Проверить', exact: true }).click();
    await errorCard.waitFor(long);
    assert.equal(await main.textContent(), 'Повторить');
    assert.match(await footerStatus.textContent(), /^Ошибка·/);
    await shoot('pack-error');

    await publishNorth(world, '1.5.0');
    const ends = await gameEnds();
    await errorCard.getByRole('button', { name: 'Повторить' }).click();
    await errorCard.waitFor({ state: 'detached' });
    await waitForGameEnd(ends);
    await main.filter({ hasText: 'Играть' }).waitFor(long);
    await openDrawer();
    await drawer.locator('.drawer-row', { hasText: 'Игра запущена' }).first().waitFor();
    await closeDrawer();
  });

  await step('the main button went through its nine states', async () => {
    const seen = new Set(await page.evaluate(() => window.__mainLabels));
    for (const label of ['Установить сборку', 'Проверка…', 'Загрузка…', 'Играть', 'Обновить и играть', 'Решить конфликты',
      'Запуск игры…', 'Игра запущена', 'Повторить']) {
      assert.ok(seen.has(label), `"${label}" never shown; seen: ${[...seen].join(', ')}`);
    }
  });

  await step('no page error', async () => {
    assert.deepEqual(problems.pageErrors, []);
  });
});
