// What stays on screen after a failure, against the real test host with no name lookup
// ever succeeding: the add-repository dialog keeps the keyboard (Escape closes it), stops
// promising the pack and names its own button; a refused JVM argument list stays beside
// its field, after the toast has gone, for as long as the field holds what was not saved.
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openWatchedPage, startOfflineHostAndBrowser, testHostBinary } from '../support/harness.mjs';
import { readSettings, recordToasts, shootBothThemes, waitForToast } from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

// A label longer than 63 characters fails in the local resolver: every outside request
// fails as a name that cannot be found, and nothing leaves the machine.
const NO_SUCH_NAME = `${'a'.repeat(70)}.invalid`;

const SKY = 'Drevik23_skyblock__skyblock';

const NOT_AN_OPTION = 'Некорректные JVM-аргументы: «b» — не JVM-аргумент: каждый JVM-аргумент начинается с «-». '
  + 'Значение с пробелом возьмите в кавычки, например -Dимя="a b".';

const focusInDialog = (page) =>
  page.evaluate(() => Boolean(document.querySelector('[role="dialog"]')?.contains(document.activeElement)));

// The refusal that the field names as its description, and the field's own mark.
async function refusalOf(page, field) {
  const id = await field.getAttribute('aria-describedby');
  return { note: id ? page.locator(`[id="${id}"]`) : null, invalid: await field.getAttribute('aria-invalid') };
}

// The refusal stands whole where nothing covers it (the pack's footer and tabs, the window's
// edges): its top and bottom lines, at each end, are the refusal itself to the pointer (past
// its rounded corners, which the pointer does not hit).
async function expectWhollyInView(page, note, when) {
  const ends = await note.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const inset = parseFloat(getComputedStyle(el).borderTopLeftRadius) + 2;
    return [[r.left + inset, r.top + 1], [r.right - inset, r.top + 1], [r.left + inset, r.bottom - 1], [r.right - inset, r.bottom - 1]]
      .map(([x, y]) => el.contains(document.elementFromPoint(x, y)) || `${x},${y}: ${document.elementFromPoint(x, y)?.className}`);
  });
  assert.deepEqual(ends, [true, true, true, true], `the refusal is whole in view ${when}: ${JSON.stringify(await note.boundingBox())}`);
}

// Until the toast of the refusal has left, then a moment more.
async function pastTheToast(page) {
  await page.locator('.toast', { hasText: '«b» — не JVM-аргумент' }).first().waitFor({ state: 'detached', timeout: 10000 });
}

async function expectRefusalBeside(page, field) {
  const { note, invalid } = await refusalOf(page, field);
  assert.ok(note, 'the field names its refusal');
  assert.equal(invalid, 'true');
  assert.equal(await note.textContent(), `Не сохранено. ${NOT_AN_OPTION}`);
  assert.ok(await note.isVisible());
  // Right below the field, not somewhere else on the screen.
  const [f, n] = [await field.boundingBox(), await note.boundingBox()];
  assert.ok(n.y >= f.y + f.height && n.y - (f.y + f.height) < 24, `the refusal stands below the field: ${JSON.stringify([f, n])}`);
  return note;
}

test('after a failure: the add-repository dialog and the JVM argument fields', { skip, timeout: 180000 }, async (t) => {
  const { host, browser, dataHome } = await startOfflineHostAndBrowser(t, binary, 'vexa-refusal-', {
    hostArgs: () => ['--connect-to', `::${NO_SUCH_NAME}:443`],
  });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await recordToasts(page);
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  await page.getByText('Мои сборки (3)').waitFor({ timeout: 20000 });
  const dialog = page.getByRole('dialog', { name: 'Добавить сборку из GitHub' });
  const intro = dialog.locator('.modal-text');

  await t.test('a repository that cannot be reached: the dialog keeps the focus and says what to do in it', async () => {
    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    assert.equal(await intro.textContent(),
      'Укажите репозиторий с файлом ForLauncher/pack.json. Сборка сразу появится в левой панели библиотеки.');
    await dialog.getByLabel('Репозиторий или URL').fill('someone/later-pack');
    // Clicked, as a player does: the button is what holds the focus while the work runs.
    await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
    const error = dialog.getByRole('alert');
    await error.filter({ hasText: 'Репозиторий someone/later-pack сохранён, но сборки из него не загрузились.' })
      .waitFor({ timeout: 20000 });
    assert.equal(await focusInDialog(page), true, 'the focus is still inside the dialog');

    assert.equal(await intro.textContent(), 'Укажите репозиторий с файлом ForLauncher/pack.json.');
    const lines = (await error.innerText()).split('\n');
    assert.equal(lines.at(-1), 'Проверьте подключение к интернету, VPN или прокси и нажмите «Добавить сборку» ещё раз '
      + '— или удалите репозиторий в настройках, раздел «Источники сборок GitHub».');
    assert.doesNotMatch(await dialog.innerText(), /Повторить/, 'the dialog has no «Повторить» to press');
    await shootBothThemes(page, 'add-repo-unreachable');
    assert.equal(await focusInDialog(page), true);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await t.test('a click on the dialog\'s text keeps Escape working', async () => {
    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    await intro.click();
    assert.equal(await focusInDialog(page), true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  // Escape pressed as soon as the dialog shows (a quick player, a busy machine) finds the
  // focus already inside it.
  await t.test('a dialog holds the focus from the moment it shows', async () => {
    const focusedOnArrival = page.evaluate(() => new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        const shown = document.querySelector('[role="dialog"][aria-modal="true"]');
        if (!shown) return;
        seen.disconnect();
        resolve(shown.contains(document.activeElement));
      });
      seen.observe(document.body, { childList: true, subtree: true });
    }));
    await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
    assert.equal(await focusedOnArrival, true, 'the focus is inside the dialog when it appears');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  // Refused, past its toast, still beside the field (also after `meanwhile`), then fixed.
  async function refuseThenFix({ field, save, savedToast, stored, meanwhile = null, shot }) {
    await field.fill('-Dx=a b');
    await save.click();
    // The toast of this save (the one of an earlier save has gone, below).
    await page.locator('.toast', { hasText: NOT_AN_OPTION }).waitFor();
    await field.and(page.locator('[aria-invalid="true"]')).waitFor();
    const shown = await expectRefusalBeside(page, field);
    // Looked at once its toast, which may lie over it, has left: nothing scrolls meanwhile.
    await pastTheToast(page);
    await expectWhollyInView(page, shown, 'once it appeared');
    if (meanwhile) await meanwhile();
    const note = await expectRefusalBeside(page, field);
    if (meanwhile) await expectWhollyInView(page, note, 'when its field is shown again');
    assert.equal(await field.inputValue(), '-Dx=a b');
    assert.equal(await stored(), null, 'nothing saved');
    await shootBothThemes(page, shot, { toasts: false });

    await field.fill('-Dx="a b"');
    await save.click();
    await waitForToast(page, savedToast);
    await note.waitFor({ state: 'detached' });
    assert.deepEqual(await refusalOf(page, field), { note: null, invalid: null });
    assert.equal(await stored(), '-Dx="a b"');
  }

  await t.test('the settings screen keeps a refused value\'s refusal beside the field until it is fixed', async () => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    const field = page.getByLabel('Дополнительные JVM-аргументы по умолчанию');
    await refuseThenFix({
      field,
      save: field.locator('xpath=..').getByRole('button', { name: 'Сохранить' }),
      savedToast: 'JVM-аргументы сохранены',
      stored: async () => (await readSettings(dataHome)).extraJvmArgs || null,
      shot: 'jvm-refusal-settings',
    });
  });

  await t.test('so does a pack\'s own field, also after another tab was shown', async () => {
    const packTab = (name) => page.getByRole('navigation', { name: 'Разделы сборки' }).getByRole('button', { name });
    await page.locator('.library-entry', { hasText: 'Небесный остров' }).click();
    await packTab('Параметры').click();
    await refuseThenFix({
      field: page.getByLabel('Дополнительные JVM-аргументы для этой сборки'),
      save: page.getByRole('button', { name: 'Сохранить', exact: true }),
      savedToast: 'JVM-аргументы сборки сохранены',
      stored: async () => (await readSettings(dataHome)).packOverrides[SKY]?.extraJvmArgs ?? null,
      // The overview read from its top, as a player would, then the parameters again.
      meanwhile: async () => {
        await packTab('Обзор').click();
        await page.locator('.main-area').evaluate((el) => {
          el.scrollTop = 0;
        });
        await packTab('Параметры').click();
      },
      shot: 'jvm-refusal-pack',
    });
  });

  await t.test('no page error', () => assert.deepEqual(problems.pageErrors, []));
});
