// A data folder whose cached catalogue's first pack (tests/ui/fixtures/catalog-cache.json)
// is installed and whose player is signed in, and the test host without its network
// library: what the tests of this computer's failures start from.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { openWatchedPage, startOfflineHostAndBrowser, testHostBinary } from './harness.mjs';

export const CACHED_NORTH = { key: 'Drevik23_vexa_north__vexa-north', name: 'Северные земли', version: '1.4.2' };

export async function installedCachedPack(home) {
  const service = join(home, 'VexaLauncher', 'gamedata', 'instances', CACHED_NORTH.key, '.vexalauncher');
  await mkdir(service, { recursive: true });
  await writeFile(join(service, 'state.json'),
    JSON.stringify({ schemaVersion: 1, packId: 'vexa-north', version: CACHED_NORTH.version, updatedAt: '2024-01-01T00:00:00Z', files: {} }));
}

// A saved account, so that Play goes past the account check and the sidebar shows the route.
export async function savedAccount(home) {
  await mkdir(join(home, 'VexaLauncher'), { recursive: true });
  await writeFile(join(home, 'VexaLauncher', 'auth_sessions.json'), JSON.stringify({
    accounts: [{
      username: 'Steve', uuid: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', accessToken: 'access', clientToken: 'client',
      siteUrl: 'https://vexacraft.example', yggdrasilUrl: 'https://vexacraft.example/api/yggdrasil', expired: false,
    }],
    activeUuid: 'a1b2c3d4e5f60718293a4b5c6d7e8f90',
    maxAccounts: 3,
  }));
}

// The test host kept off the network, with an empty file where the loader looks first for
// libcurl.so.4: the library cannot be opened. `prepare(home)` readies the data folder
// besides. Answers the host and the page at 1366×768, opened.
export async function openWithoutCurl(t, prefix, prepare) {
  const { host, browser } = await startOfflineHostAndBrowser(t, testHostBinary(), prefix, {
    prepare: async (home) => {
      await prepare(home);
      await mkdir(join(home, 'lib'));
      await writeFile(join(home, 'lib', 'libcurl.so.4'), '');
    },
    env: (home) => ({ LD_LIBRARY_PATH: join(home, 'lib') }),
  });
  const { page, problems } = await openWatchedPage(browser, { colorScheme: 'dark' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(host.pageUrl);
  return { host, page, problems };
}
