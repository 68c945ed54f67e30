// The player's main road through the page, its first half, as a player walks it, against
// the real test host and the fakes (support/road.mjs): sign in, the library, adding a
// repository, a pack and its news, server statuses, choosing Java, an installation
// cancelled and resumed with its progress in the strip, the sidebar and the downloads
// drawer, the instance's folders and the pack's files. The game's half:
// main_road_game.test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { hostPrinted } from '../support/harness.mjs';
import { focusedAttribute } from '../support/page_tools.mjs';
import { testHostBinary } from '../support/harness.mjs';
import {
  BIG_FILE, STATUS, chooseMachineJava, mainLabels, openRoadPage, release, signIn, startRoad,
} from '../support/road.mjs';
import { fakesBinary } from '../support/world.mjs';

const binary = testHostBinary();
const hasJdk = spawnSync('javac', ['-version']).status === 0;
const skip = !binary || !fakesBinary() ? 'vexa-testhost or vexa-test-fakes is not part of this build'
  : !hasJdk ? 'no JDK on this machine to run the stand-in game' : false;

test('the main road: the library and an installation', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, fakes, world, instance } = await startRoad(t, binary, 'vexa-road-', {
    // The mod the player picks in the import dialog.
    hostArgs: (home) => {
      const mod = join(home, 'Sodium.jar');
      writeFileSync(mod, 'sodium');
      return ['--dialog-answer', mod];
    },
  });
  // The large archive comes slowly at first, waits at its first mebibyte until the test
  // has looked at the drawer, and never comes whole while it is slow: the drawer's
  // percentage moves, and the cancel lands in the download, however loaded the machine.
  const bigUrl = `https://github.com/${release('1.4.2')}${BIG_FILE}`;
  const slowBig = (fields) =>
    fakes.send({ op: 'slow', url: bigUrl, file: join(world.dir, 'github.com', release('1.4.2'), BIG_FILE), pieceDelayMs: 150, ...fields });
  await slowBig({ holdAt: 1024 * 1024 });
  const road = await openRoadPage(t, { host, browser });
  const {
    page, problems, shoot, toast, main, footerStatus, strip, drawer, errorCard, northEntry, long, openDrawer, closeDrawer,
    packTab, step,
  } = road;

  await step('sign in through the login dialog', () => signIn(road));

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


  await step('the machine\'s Java is chosen on the settings screen', () => chooseMachineJava(road));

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
  await step('the main button went through the states of an installation', async () => {
    const seen = new Set(await mainLabels(page));
    for (const label of ['Установить сборку', 'Загрузка…', 'Играть']) {
      assert.ok(seen.has(label), `"${label}" never shown; seen: ${[...seen].join(', ')}`);
    }
  });

  await step('no page error', async () => {
    assert.deepEqual(problems.pageErrors, []);
  });
});
