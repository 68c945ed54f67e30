// Helpers of the browser tests that meet the library's failures: the add dialog, the
// settings' list of sources, the library come up empty.
import { closeLoginDialog, openWatchedPage } from './harness.mjs';

export const dialogNamed = (page, name) => page.getByRole('dialog', { name });

// Adds a repository through the sidebar's dialog; answers the dialog.
export async function addThroughDialog(page, repo) {
  await page.getByRole('button', { name: 'Добавить сборку по ссылке GitHub' }).click();
  const dialog = dialogNamed(page, 'Добавить сборку из GitHub');
  await dialog.getByLabel('Репозиторий или URL').fill(repo);
  await dialog.getByRole('button', { name: 'Добавить сборку' }).click();
  return dialog;
}

export async function openSources(page) {
  await page.getByRole('button', { name: 'Настройки' }).click();
  const card = page.locator('.settings-card', { hasText: 'Источники сборок GitHub' });
  await card.waitFor();
  return card;
}

// The page at 1366×768 once the library has come up empty with "Каталог сборок не читается".
export async function openEmptyLibrary(browser, host) {
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  await closeLoginDialog(page);
  const empty = page.locator('.pack-empty');
  await empty.getByRole('heading', { name: 'Каталог сборок не читается', exact: true }).waitFor({ timeout: 20000 });
  return { page, problems, empty };
}
