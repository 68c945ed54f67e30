// The outside world of the browser tests: GitHub's raw files (the official catalogue, the
// packs' descriptions, covers and news) laid out as the fake network serves them, the
// fake network, Yggdrasil and status servers in one helper process, and a test host
// pointed at them.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';
import { deflateSync, crc32 } from 'node:zlib';
import { launchBrowser, makeTempDir, removeDir, startTestHost } from './harness.mjs';

export const RAW = 'raw.githubusercontent.com';

export function fakesBinary() {
  const fromEnv = process.env.VEXA_FAKES_BIN;
  if (fromEnv) return existsSync(fromEnv) ? fromEnv : null;
  const binaryDir = process.env.VEXA_BINARY_DIR;
  const candidate = binaryDir ? join(binaryDir, 'tests/support/vexa-test-fakes') : null;
  return candidate && existsSync(candidate) ? candidate : null;
}

// A small PNG: a diagonal gradient between two colours.
export function gradientPng(width, height, from, to) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      for (let c = 0; c < 3; c++) row[1 + x * 3 + c] = Math.round(from[c] + (to[c] - from[c]) * t);
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function packKey(repo, id) {
  return `${repo.replace(/[^A-Za-z0-9._-]/g, '_')}__${id}`;
}

// A pack description as its repository publishes it in "ForLauncher/pack.json".
export function packJson(repo, fields) {
  return {
    schemaVersion: 1,
    version: '1.0.0',
    minecraft: '1.20.1',
    loader: { type: 'fabric', version: '0.15.11' },
    recommendedMemoryMb: 8192,
    manifestUrl: `https://${RAW}/${repo}/main/ForLauncher/manifest.json`,
    news: 'ForLauncher/news.json',
    ...fields,
  };
}

export class World {
  constructor(dir) {
    this.dir = dir;
  }

  async put(host, path, body) {
    const file = join(this.dir, host, path);
    await mkdir(dirname(file), { recursive: true });
    await writeFile(file, typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body, null, 2));
  }

  // The official catalogue lists `repos`.
  async catalog(repos) {
    await this.put(RAW, 'Drevik23/Vexa_Launcher/main/catalog/catalog.json', {
      schemaVersion: 1,
      packs: repos.map((repo) => ({ repo, branch: 'main', path: 'ForLauncher/pack.json' })),
    });
  }

  // `files`: the pack's files ({path, body, required?}), published with their manifest
  // for the description's version, so that the pack can be installed.
  async pack(repo, fields, { cover = null, news = null, files = null } = {}) {
    const described = cover ? { cover: 'ForLauncher/cover.png', ...fields } : fields;
    const description = packJson(repo, described);
    await this.put(RAW, `${repo}/main/ForLauncher/pack.json`, description);
    if (cover) await this.put(RAW, `${repo}/main/ForLauncher/cover.png`, cover);
    if (news) await this.put(RAW, `${repo}/main/ForLauncher/news.json`, { schemaVersion: 1, items: news });
    if (files) await this.manifest(repo, description, files);
    return packKey(repo, fields.id);
  }

  // Each file at its release download address, and the manifest listing them.
  async manifest(repo, description, files) {
    const release = `${repo}/releases/download/${description.version}/`;
    const listed = [];
    for (const { path, body, required = true } of files) {
      await this.put('github.com', release + path, body);
      listed.push({
        path,
        size: Buffer.byteLength(body),
        sha256: createHash('sha256').update(body).digest('hex'),
        mode: 'managed',
        required,
        source: { url: `https://github.com/${release}${path}` },
      });
    }
    await this.put(RAW, `${repo}/main/ForLauncher/manifest.json`, {
      schemaVersion: 1,
      packId: description.id,
      version: description.version,
      minecraft: description.minecraft,
      loader: description.loader,
      files: listed,
    });
  }
}

// The helper process: its first line tells how to reach it; each command gets one answer.
export async function startFakes(t, { dir, statusHosts = [] }) {
  const binary = fakesBinary();
  const args = ['--serve-dir', dir, ...statusHosts.flatMap((h) => ['--status-host', h])];
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const first = await next();
  t.after(() => {
    child.stdin.end();
    return new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  });
  const send = async (command) => {
    const answer = next();
    child.stdin.write(`${JSON.stringify(command)}\n`);
    const reply = await answer;
    if (reply.error) throw new Error(`fakes: ${reply.error}`);
    return reply;
  };
  return { ...first, send };
}

// A data folder, the fakes serving `world`, a test host pointed at them and a browser.
// `hostArgs(dataHome)`: more options for the host (its dialog answers).
// `wrapper`: a program that runs the host (its path first, the host's after it), or a
// list of that path and the program's own arguments.
export async function startWorldHost(t, binary, prefix, build,
  { statusHosts = [], users = [], hostArgs = null, wrapper = null } = {}) {
  const dataHome = await makeTempDir(prefix);
  const world = new World(join(dataHome, 'net'));
  await build(world);
  const fakes = await startFakes(t, { dir: world.dir, statusHosts });
  for (const user of users) await fakes.send({ op: 'user', ...user });
  const args = [...fakes.hostArgs, ...(hostArgs ? hostArgs(dataHome) : [])];
  const [runner, ...runnerArgs] = wrapper ? [wrapper].flat() : [];
  const host = runner
    ? await startTestHost(runner, { dataHome, args: [...runnerArgs, binary, ...args], env: fakes.env })
    : await startTestHost(binary, { dataHome, args, env: fakes.env });
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await host.stop();
    await removeDir(dataHome);
  });
  return { host, browser, fakes, world, dataHome };
}
