// The player's main road through the page, against the real test host, the fake network
// (the catalogue, the packs' repositories and files, Mojang's version files), the fake
// Yggdrasil server, a status server and the stand-in game run by the machine's JDK: the
// world both halves of the road walk (main_road*.test.mjs), and the page's handles.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openWatchedPage } from './harness.mjs';
import { recordToasts, shootBothThemes, waitForToast } from './page_tools.mjs';
import { RAW, gradientPng, packJson, startWorldHost } from './world.mjs';

export const STEVE = { login: 'steve@vexacraft.example', password: 'correct horse battery', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' };
export const STATUS = (online) => JSON.stringify({ version: { name: 'Paper 1.20.1' }, players: { max: 100, online }, description: 'Vexa' });

export const NORTH = 'Drevik23/vexa_north';
export const NORTH_HOST = 'north.vexacraft.example';
export const BIG_FILE = 'resourcepacks/north-textures.zip';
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

export const release = (version) => `${NORTH}/releases/download/${version}/`;

export const keys = {};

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
export async function publishNorth(world, version, { manifestUrl = null } = {}) {
  const fields = { ...NORTH_DESCRIPTION, version, cover: 'ForLauncher/cover.png' };
  await world.pack(NORTH, fields, { files: northFiles(version) });
  if (manifestUrl) await world.put(RAW, `${NORTH}/main/ForLauncher/pack.json`, packJson(NORTH, { ...fields, manifestUrl }));
}

// The world with Steve, both game servers answering with 7 players, and Minecraft whose
// client is the stand-in game with its agent.
export async function startRoad(t, binary, prefix, { hostArgs = null } = {}) {
  const road = await startWorldHost(t, binary, prefix, buildWorld, {
    users: [STEVE],
    statusHosts: [NORTH_HOST, 'survival.vexacraft.example'],
    hostArgs,
  });
  await road.fakes.send({ op: 'status', json: STATUS(7) });
  await road.fakes.send({ op: 'runnable' });
  return { ...road, instance: join(road.dataHome, 'VexaLauncher', 'gamedata', 'instances', keys.north) };
}

// The page opened on the road, with its handles; `step` runs a subtest of `t` that stands
// on the ones before it: after a failure the rest are skipped.
export async function openRoadPage(t, { host, browser }) {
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
  return {
    page, problems, shoot, toast, main, footerStatus, strip, drawer, errorCard, northEntry, long,
    openDrawer, closeDrawer, closeConsole, gameEnds, waitForGameEnd, packTab, step,
  };
}

export async function signIn({ page, toast }) {
  const dialog = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
  await dialog.waitFor({ timeout: 20000 });
  await dialog.getByLabel('Никнейм или Email').fill(STEVE.login);
  await dialog.getByLabel('Пароль').fill(STEVE.password);
  await dialog.getByRole('button', { name: 'Войти' }).click();
  await toast('Добро пожаловать, Steve!');
}

export async function chooseMachineJava({ page, toast, northEntry, packTab }) {
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('button', { name: 'Найти Java' }).click();
  await toast('Список Java обновлён');
  const row = page.locator('.java-row', { hasText: /^Java 17 / }).first();
  await row.getByRole('button', { name: 'Выбрать' }).click();
  await toast('Выбрана Java 17');
  await row.getByRole('button', { name: 'Выбрана' }).waitFor();
  await northEntry.click();
  await packTab('Обзор').click();
}

// Every label the page's main button showed, in order.
export const mainLabels = (page) => page.evaluate(() => window.__mainLabels);
