// Browser-test harness: the real test host in a temporary data folder and Debian's
// chromium driven by playwright-core (resolved from ui/node_modules).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.VEXA_SOURCE_DIR ?? resolve(here, '../../..');
const uiRequire = createRequire(join(sourceDir, 'ui/package.json'));

export const CHROMIUM = process.env.VEXA_CHROMIUM ?? '/usr/bin/chromium';

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-quic',
  '--disable-sync',
];

export function testHostBinary() {
  const fromEnv = process.env.VEXA_TESTHOST_BIN;
  if (fromEnv) return existsSync(fromEnv) ? fromEnv : null;
  const binaryDir = process.env.VEXA_BINARY_DIR;
  if (!binaryDir) return null;
  const candidate = join(binaryDir, 'src/testhost/vexa-testhost');
  return existsSync(candidate) ? candidate : null;
}

export async function makeTempDir(prefix) {
  return mkdtemp(join(tmpdir(), prefix));
}

// Starts the test host and waits for its first line: "VEXA_TESTHOST <base-url> <token>".
export async function startTestHost(binary, { dataHome, args = [], env = {} } = {}) {
  const child = spawn(binary, args, {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stderr = [];
  createInterface({ input: child.stderr }).on('line', (line) => stderr.push(line));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolveLine, reject) => {
    const timer = setTimeout(() => reject(new Error(`test host did not start: ${stderr.join('\n')}`)), 20000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolveLine(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`test host exited with ${code}: ${stderr.join('\n')}`));
    });
  });
  const match = /^VEXA_TESTHOST (\S+) (\S+)$/.exec(first);
  if (!match) {
    child.kill('SIGTERM');
    throw new Error(`unexpected first line from the test host: ${first}`);
  }
  const [, baseUrl, token] = match;
  const invoke = async (cmd, args = {}) => {
    const res = await fetch(new URL('/__vexa/invoke', baseUrl), {
      method: 'POST',
      headers: { 'X-Vexa-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    const text = await res.text();
    return res.status === 200 ? { envelope: JSON.parse(text) } : { rejection: text, status: res.status };
  };
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  };
  return { baseUrl, token, pageUrl: `${baseUrl}#token=${token}`, invoke, stderr, stop, child };
}

// Waits until `count` lines of the host's error stream start with `prefix` (what the
// host would open or show) and answers the last of them.
export async function hostPrinted(host, prefix, { count = 1, timeout = 10000 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const lines = host.stderr.filter((line) => line.startsWith(prefix));
    if (lines.length >= count) return lines[count - 1];
    if (Date.now() > until) throw new Error(`the host printed "${prefix}" ${lines.length} times, not ${count}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function launchBrowser() {
  const { chromium } = uiRequire('playwright-core');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

// A page that records content-security-policy violations, page errors and console errors.
// `timezoneId`: the zone the page's local times are in (by default the machine's).
export async function openWatchedPage(browser, { colorScheme = 'dark', timezoneId = undefined } = {}) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 800 }, colorScheme, timezoneId });
  const page = await context.newPage();
  const problems = { csp: [], pageErrors: [], consoleErrors: [] };
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  page.on('pageerror', (err) => problems.pageErrors.push(err.message));
  page.on('console', (msg) => {
    const text = msg.text();
    if (/Content[- ]Security[- ]Policy/i.test(text)) problems.csp.push(text);
    if (msg.type() === 'error') problems.consoleErrors.push(text);
  });
  const cspViolations = async () => [...problems.csp, ...(await page.evaluate(() => window.__cspViolations ?? []))];
  return { context, page, problems, cspViolations };
}

// A loopback port with nothing behind it: every outside request of the host fails at once
// there, so the catalogue falls back to the seeded cache and nothing leaves the machine.
export async function closedPort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

export async function seedCatalogCache(dataHome) {
  const dir = join(dataHome, 'VexaLauncher', 'cache');
  await mkdir(dir, { recursive: true });
  await copyFile(join(sourceDir, 'tests/ui/fixtures/catalog-cache.json'), join(dir, 'catalog-cache.json'));
}

export async function screenshotDir() {
  const dir = join(process.env.VEXA_BINARY_DIR ?? tmpdir(), 'ui-screenshots');
  await mkdir(dir, { recursive: true });
  return dir;
}

// The test host in a fresh data folder with the seeded catalogue cache, kept off the
// network, and a browser; both are taken down when the test `t` ends. `prepare(dataHome)`
// runs before the host starts; `hostArgs(closedPort, dataHome)` replaces the host's
// options (by default every outside request goes to the closed port); `env(dataHome)`
// adds to its environment.
export async function startOfflineHostAndBrowser(t, binary, prefix, { prepare = null, hostArgs = null, env = null } = {}) {
  const dataHome = await makeTempDir(prefix);
  await seedCatalogCache(dataHome);
  if (prepare) await prepare(dataHome);
  const closed = await closedPort();
  const args = hostArgs ? await hostArgs(closed, dataHome) : ['--connect-to', `::127.0.0.1:${closed}`];
  const host = await startTestHost(binary, { dataHome, args, env: env ? env(dataHome) : {} });
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await host.stop();
    await removeDir(dataHome);
  });
  return { host, browser, dataHome };
}

export async function removeDir(dir) {
  await rm(dir, { recursive: true, force: true });
}

// Without a saved account the page opens its login dialog at start, above the frame;
// tests of other screens close it first.
export async function closeLoginDialog(page) {
  const dialog = page.getByRole('dialog', { name: 'Авторизация в VexaLauncher' });
  await dialog.waitFor({ timeout: 20000 });
  await dialog.getByRole('button', { name: 'Закрыть' }).click();
  await dialog.waitFor({ state: 'detached' });
}
