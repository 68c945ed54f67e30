// States that must hold together, against the real test host: the news clip and its
// "read more", the memory slider after a refused save, dialogs above the drawer and the
// console, toasts beside the control that caused them, controls that wait for an
// installation or for the game to end, a layout that does not jump, and one tooltip style.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { newsBodyIsLong } from '../../../ui/src/lib/markdown.js';
import { openWatchedPage, testHostBinary } from '../support/harness.mjs';
import { readSettings, recordToasts, shootBothThemes, writeSettings } from '../support/page_tools.mjs';
import { RAW, fakesBinary, startWorldHost } from '../support/world.mjs';

const binary = testHostBinary();
const skip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

const NORTH = 'Drevik23/vexa_north';
const SKY = 'Drevik23/skyblock';
const keys = {};

// A stored override of another pack that the shell's own rules refuse (a line break in
// its arguments, put there by hand): every later save of the settings is refused.
// Why a pack that is not installed cannot be checked: one wording wherever it is said.
const NOTHING_TO_CHECK = 'Сборка ещё не установлена — проверять пока нечего.';

const BROKEN_OVERRIDE = { memoryMb: null, javaPath: null, extraJvmArgs: '-Da=1\n-Db=2' };

const NEWS_BODIES = [
  // A heading, two bullets and a quote: short, shown whole.
  '## Что нового\n\n- Новый мод **Create**\n- Исправлены вылеты\n\n> Сделайте копию мира.',
  // Seven short lines: long.
  ['один', 'два', 'три', 'четыре', 'пять', 'шесть', 'семь'].join('\n'),
  // 220 characters in six lines: short.
  Array.from({ length: 6 }, (_, i) => `${i}${'а'.repeat(35)}`).join('\n').padEnd(220, 'б'),
  // 221 characters in one line: long.
  'в'.repeat(221),
  // A table: long.
  ['| Мод | Версия |', '|---|---|', ...Array.from({ length: 8 }, (_, i) => `| mod-${i} | 1.${i} |`)].join('\n'),
  // A small code block: short.
  '```\nrender_distance = 12\nsimulation = 8\n```',
  // Empty: nothing to show, nothing to offer.
  '',
  // A long release note.
  ['## Выпуск', '', '- Create 0.5.1', '- [x] Вылеты', '- [ ] Шейдеры', '', 'Подробности в `config/create.toml`.', '',
    '> Перед обновлением сделайте копию мира.'].join('\n'),
];

async function buildWorld(world) {
  await world.catalog([NORTH, SKY]);
  keys.north = await world.pack(NORTH, {
    id: 'vexa-north', name: 'Северные земли', loader: { type: 'vanilla' },
    summary: 'Долгое выживание с технологиями и магией',
  }, { news: [] });
  keys.sky = await world.pack(SKY, { id: 'skyblock', name: 'Небесный остров', loader: { type: 'vanilla' } });
  await writeSettings(join(world.dir, '..'), { packOverrides: { [keys.north]: BROKEN_OVERRIDE } });
}

const box = (locator) => locator.evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test('the page\'s states hold together', { skip, timeout: 240000 }, async (t) => {
  const { host, browser, world, dataHome } = await startWorldHost(t, binary, 'vexa-states-', buildWorld);
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await recordToasts(page);
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  const login = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
  const packTab = (name) => page.getByRole('navigation', { name: 'Разделы сборки' }).getByRole('button', { name });
  const main = page.locator('.pack-footer .btn-main');
  const emit = (event, sample, packKey = keys.north) => host.invoke('__test_emit', { event, packKey, sample });
  const noTitles = async (where) =>
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[title]')].map((el) => el.outerHTML.slice(0, 80))), [],
      `no browser tooltip in ${where}`);

  await t.test('a dialog stays above the console, and the title bar cannot open panels under it', async () => {
    await login.waitFor({ timeout: 20000 });
    // The login dialog is open at start: the panels wait for it.
    for (const name of [/^Загрузки/, /^Консоль/]) assert.equal(await page.getByRole('button', { name }).isDisabled(), true);
    await login.getByRole('button', { name: 'Закрыть' }).click();
    await login.waitFor({ state: 'detached' });
    await page.getByText('Мои сборки (2)').waitFor({ timeout: 20000 });

    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.locator('.console.is-open').waitFor();
    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
    await dialog.waitFor();
    const topmost = await page.evaluate(() => {
      const at = (el) => {
        const r = el.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      };
      const dialogNode = document.querySelector('[role="dialog"]');
      return {
        dialog: dialogNode.contains(at(dialogNode)),
        consoleHead: at(document.querySelector('.console-title'))?.className ?? null,
      };
    });
    assert.equal(topmost.dialog, true, 'the dialog is on top');
    assert.equal(topmost.consoleHead, 'modal-backdrop', 'the console lies under the backdrop');
    // The backdrop leaves the title bar free (the window stays movable) at the height its
    // description gives, also one other than today's.
    const edges = () => page.evaluate(() => [
      document.querySelector('.titlebar').getBoundingClientRect().bottom,
      document.querySelector('.modal-backdrop').getBoundingClientRect().top,
    ]);
    const [bar, backdrop] = await edges();
    assert.equal(backdrop, bar);
    await page.evaluate((h) => document.documentElement.style.setProperty('--title-bar-height', `${h}px`), bar + 12);
    assert.deepEqual(await edges(), [bar + 12, bar + 12], 'the backdrop follows the title bar\'s height');
    await page.evaluate(() => document.documentElement.style.removeProperty('--title-bar-height'));
    for (const name of [/^Загрузки/, /^Консоль/]) assert.equal(await page.getByRole('button', { name }).isDisabled(), true);
    await shootBothThemes(page, 'dialog-above-console');
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: /^Загрузки/ }).click();
    await page.locator('.drawer-layer.is-open').waitFor();
    await page.getByRole('button', { name: 'Закрыть панель загрузок' }).click();
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();
    await page.waitForFunction(() => !document.querySelector('.console.is-open, .drawer-layer.is-open'));
  });

  await t.test('the news clip and "read more" follow one rule, over a table of bodies', async () => {
    const seen = [];
    for (let i = 0; i < NEWS_BODIES.length; i += 2) {
      const pair = NEWS_BODIES.slice(i, i + 2);
      await world.put(RAW, `${NORTH}/main/ForLauncher/news.json`, {
        schemaVersion: 1,
        items: pair.map((body, j) => ({ id: `n${i + j}`, date: `2024-06-${String(10 - j).padStart(2, '0')}`, title: `Запись ${i + j}`, body })),
      });
      await packTab(/^Новости/).click();
      await page.locator('.card').getByRole('button', { name: 'Обновить' }).click();
      await packTab(`Новости (${pair.length})`).waitFor();
      await page.locator('.news-title', { hasText: `Запись ${i}` }).waitFor();
      await packTab('Обзор').click();
      const items = page.locator('.news-item-compact');
      await items.first().waitFor();
      const states = await items.evaluateAll((all) => all.map((item) => {
        const body = item.querySelector('.markdown');
        return {
          title: item.querySelector('.news-title').textContent,
          readMore: Boolean(item.querySelector('.news-more')),
          hidden: body ? body.scrollHeight > body.clientHeight + 1 : false,
        };
      }));
      for (const [j, state] of states.entries()) {
        const long = newsBodyIsLong(pair[j]);
        assert.equal(state.title, `Запись ${i + j}`);
        assert.equal(state.readMore, long, `"read more" for body ${i + j}`);
        assert.equal(state.hidden, long, `something hidden in body ${i + j}`);
        seen.push(long);
      }
      if (i === 0) await shootBothThemes(page, 'news-clip', { tall: true });
    }
    assert.ok(seen.includes(true) && seen.includes(false), 'the table has long and short bodies');
  });

  await t.test('a pack that is not installed offers no check and no folders; a running game spins nothing', async () => {
    await noTitles('the overview');
    const check = page.getByRole('button', { name: 'Проверить', exact: true });
    assert.equal(await check.isDisabled(), true);
    // The footer says why in the very words of the files tab.
    const checkTip = page.locator('.pack-footer .tooltip-host', { has: check }).locator('.tooltip');
    assert.equal(await checkTip.textContent(), NOTHING_TO_CHECK);
    await page.locator('.pack-footer .tooltip-host', { has: check }).hover();
    await checkTip.waitFor({ state: 'visible' });
    await shootBothThemes(page, 'check-not-installed-footer');
    await page.mouse.move(0, 400);
    const folders = page.locator('.folder-buttons button');
    assert.equal(await folders.count(), 5);
    for (const button of await folders.all()) assert.equal(await button.isDisabled(), true);
    await page.getByText('Папки экземпляра появятся после установки сборки.').waitFor();

    await packTab('Файлы и моды').click();
    await page.getByRole('button', { name: 'Добавить мод (.jar)' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Добавить мод (.jar)' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Папка', exact: true }).isDisabled(), true);
    await page.getByRole('tab', { name: 'Целостность и бэкапы' }).click();
    const integrity = page.getByRole('button', { name: 'Проверить целостность' });
    assert.equal(await integrity.isDisabled(), true);
    await page.locator('.files-note', { hasText: NOTHING_TO_CHECK }).waitFor();
    assert.equal(await page.locator('.files-note').textContent(), NOTHING_TO_CHECK);
    assert.equal(await page.getByRole('button', { name: 'Открыть папку бэкапов' }).isDisabled(), true);
    await noTitles('the files tab');
    await shootBothThemes(page, 'files-not-installed');

    await emit('pack:state', 'running');
    await page.getByText('Проверка недоступна, пока идёт игра.').waitFor();
    assert.equal(await integrity.isDisabled(), true);
    assert.equal(await integrity.locator('.spinner, .spin').count(), 0, 'nothing spins while the game merely runs');
    await shootBothThemes(page, 'files-running');
    await emit('pack:state', 'ready');
    await page.getByText('Проверка недоступна, пока идёт игра.').waitFor({ state: 'detached' });
    assert.equal(await integrity.isDisabled(), false);
    await packTab('Обзор').click();
  });

  await t.test('the layout does not jump: the scroll bar, the main button\'s labels, a library entry\'s progress', async () => {
    const mainArea = page.locator('.main-area');
    const scrolls = () => mainArea.evaluate((el) => el.scrollHeight > el.clientHeight);
    const places = async () => ({ tab: (await box(packTab('Обзор'))).left, button: (await box(main)).right });
    // The overview is taller than the window; an empty news tab is not.
    assert.equal(await scrolls(), true);
    const tall = await places();
    await packTab('Новости (2)').click();
    await world.put(RAW, `${NORTH}/main/ForLauncher/news.json`, { schemaVersion: 1, items: [] });
    await page.locator('.card').getByRole('button', { name: 'Обновить' }).click();
    await page.getByText('Новостей пока нет.').waitFor();
    assert.equal(await scrolls(), false);
    assert.deepEqual(await places(), tall);
    await packTab('Обзор').click();

    const widths = {};
    for (const sample of ['ready', 'running', 'error']) {
      await emit('pack:state', sample);
      const label = { ready: 'Играть', running: 'Игра запущена', error: 'Повторить' }[sample];
      await main.filter({ hasText: label }).waitFor();
      widths[sample] = (await box(main)).width;
    }
    assert.equal(new Set(Object.values(widths)).size, 1, JSON.stringify(widths));

    // An operation starts from a settled pack, not from beside an error card.
    await emit('pack:state', 'ready');
    await main.filter({ hasText: 'Играть' }).waitFor();
    const entry = page.locator('.library-entry', { hasText: 'Северные земли' });
    const before = (await box(entry)).height;
    await emit('pack:progress', 'files');
    await entry.locator('.entry-progress').waitFor();
    assert.equal((await box(entry)).height, before);
    await shootBothThemes(page, 'pack-progress-steady');
    await emit('pack:state', 'ready');
    await entry.locator('.entry-progress').waitFor({ state: 'detached' });
  });

  await t.test('the memory slider shows the stored value again after a refused save', async () => {
    await page.locator('.library-entry', { hasText: 'Небесный остров' }).click();
    await packTab('Параметры').click();
    const slider = page.getByRole('slider', { name: 'Оперативная память (ОЗУ)' });
    const shown = page.locator('.param-value .mono');
    const stored = await shown.textContent();
    const storedValue = await slider.inputValue();
    const before = await readSettings(dataHome);
    await slider.focus();
    await page.keyboard.press('ArrowLeft');
    // The refusal comes back, and the slider returns to what is stored.
    await page.waitForFunction((want) => document.querySelector('.param-value .mono').textContent === want, stored, { timeout: 10000 });
    assert.equal(await slider.inputValue(), storedValue);
    assert.deepEqual(await readSettings(dataHome), before);
    await shootBothThemes(page, 'slider-refused');
  });

  await t.test('a toast does not cover the control that caused it', async () => {
    const field = page.getByLabel('Дополнительные JVM-аргументы для этой сборки');
    const save = page.getByRole('button', { name: 'Сохранить', exact: true });
    await field.fill('-Dfile.encoding=UTF-8');
    await save.click();
    const toast = page.locator('.toast.toast-warn').first();
    await toast.waitFor();
    const stack = await box(page.locator('.toasts'));
    const button = await box(save);
    assert.equal(overlaps(stack, button), false, `toast ${JSON.stringify(stack)} over the button ${JSON.stringify(button)}`);
    // In its usual corner the toast would have covered it.
    const viewport = page.viewportSize();
    const usual = { left: viewport.width - 16 - stack.width, top: viewport.height - 72 - stack.height, right: viewport.width - 16, bottom: viewport.height - 72 };
    assert.equal(overlaps(usual, button), true, 'the usual corner would cover the button');
    await shootBothThemes(page, 'toast-beside-save');
  });

  await t.test('one tooltip style, which does not stay after a click', async () => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('heading', { name: 'Глобальные настройки лаунчера' }).waitFor();
    await noTitles('the settings');
    await page.getByRole('button', { name: 'Все серверы' }).click();
    await noTitles('the servers screen');
    await page.getByRole('button', { name: /^Консоль/ }).click();
    await page.getByRole('button', { name: /^Загрузки/ }).click();
    await noTitles('the console and the drawer');
    await page.getByRole('button', { name: 'Закрыть панель загрузок' }).click();
    await page.getByRole('button', { name: 'Свернуть консоль' }).click();

    const refresh = page.getByRole('button', { name: 'Обновить каталог' });
    const tip = page.locator('.sidebar-header .tooltip', { hasText: 'Обновить каталог из GitHub' });
    await refresh.hover();
    await page.waitForFunction((el) => getComputedStyle(el).visibility === 'visible', await tip.elementHandle());
    await refresh.click();
    await page.mouse.move(700, 400);
    await page.waitForFunction((el) => getComputedStyle(el).visibility === 'hidden', await tip.elementHandle());
  });

  await t.test('no page error', () => assert.deepEqual(problems.pageErrors, []));
});
