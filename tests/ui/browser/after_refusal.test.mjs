// What stays on screen after a failure, against the real test host with no name lookup
// ever succeeding: the add-repository dialog keeps the keyboard (Escape closes it), stops
// promising the pack and names its own button.
import test from 'node:test';
import assert from 'node:assert/strict';
import { closeLoginDialog, openWatchedPage, startOfflineHostAndBrowser, testHostBinary } from '../support/harness.mjs';
import { recordToasts, shootBothThemes } from '../support/page_tools.mjs';

const binary = testHostBinary();
const skip = binary ? false : 'vexa-testhost is not part of this build (configure with -DVEXA_TESTHOST=ON)';

// A label longer than 63 characters fails in the local resolver: every outside request
// fails as a name that cannot be found, and nothing leaves the machine.
const NO_SUCH_NAME = `${'a'.repeat(70)}.invalid`;

const focusInDialog = (page) =>
  page.evaluate(() => Boolean(document.querySelector('[role="dialog"]')?.contains(document.activeElement)));

test('after a failure: the add-repository dialog', { skip, timeout: 180000 }, async (t) => {
  const { host, browser } = await startOfflineHostAndBrowser(t, binary, 'vexa-refusal-', {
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
      + '— или удалите его в настройках, раздел «Источники сборок GitHub».');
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

  await t.test('no page error', () => assert.deepEqual(problems.pageErrors, []));
});
