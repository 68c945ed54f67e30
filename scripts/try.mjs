// Tries the launcher end to end without the community's servers: the test host (the
// launcher without its window) in a fresh data folder, pointed at the fakes of the tests
// (GitHub, Mojang, the authentication server, a server status), with a catalogue of one
// pack whose game is the tests' stand-in game run by this machine's Java. It prints the
// address to open in a browser and the account to sign in with, and runs until Ctrl+C.
// Build first: ./scripts/test.sh, or scripts/build.sh vexa-testhost vexa-test-fakes.
// Usage: node scripts/try.mjs
import { join } from 'node:path';
import { makeTempDir, removeDir, startTestHost, testHostBinary } from '../tests/ui/support/harness.mjs';
import { World, fakesBinary, startFakes } from '../tests/ui/support/world.mjs';

process.env.VEXA_SOURCE_DIR ??= join(import.meta.dirname, '..');
process.env.VEXA_BINARY_DIR ??= join(process.env.VEXA_SOURCE_DIR, 'build');
const host = testHostBinary();
if (!host || !fakesBinary()) {
  console.error('try: build the test host first: scripts/build.sh vexa-testhost vexa-test-fakes');
  process.exit(1);
}

const ACCOUNT = { login: 'steve', password: 'vexa-try', id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', name: 'Steve' };
const REPO = 'Drevik23/vexa_north';
const SERVER = 'north.vexacraft.example';

const cleanups = [];
const owner = { after: (fn) => cleanups.push(fn) };
const stop = async () => {
  for (const fn of cleanups.reverse()) await fn();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

const dataHome = await makeTempDir('vexa-try-');
cleanups.push(() => removeDir(dataHome));
const world = new World(join(dataHome, 'net'));
await world.catalog([REPO]);
const readme = 'Пробная сборка на подставной игре: её JVM-аргументы в «Параметрах» выбирают, что игра делает.';
await world.pack(REPO, {
  id: 'vexa-north', name: 'Северные земли', version: '1.0.0', summary: readme, minecraft: '1.20.1',
  loader: { type: 'vanilla' }, server: { name: 'Север', host: SERVER },
}, { files: [{ path: 'mods/north.jar', body: 'north' }, { path: 'config/north.toml', body: 'view = 8\n', required: false }] });

const fakes = await startFakes(owner, { dir: world.dir, statusHosts: [SERVER] });
await fakes.send({ op: 'user', ...ACCOUNT });
await fakes.send({ op: 'status', json: JSON.stringify({ version: { name: 'Paper 1.20.1' }, players: { max: 50, online: 3 }, description: 'Север' }) });
const { javaPath } = await fakes.send({ op: 'runnable' });

const testHost = await startTestHost(host, { dataHome, args: fakes.hostArgs, env: fakes.env });
cleanups.push(() => testHost.stop());
await testHost.invoke('settings_update', { patch: { javaPath } });

console.log(`Open in a browser: ${testHost.pageUrl}`);
console.log(`Sign in as ${ACCOUNT.login} with the password ${ACCOUNT.password}. Ctrl+C ends the run.`);
