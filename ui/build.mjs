// Bundles the page into exactly three files: index.html, app.js and app.css.
// Usage: node build.mjs --outdir <dir> [--dev] [--community <json>] [--version <text>]
// --community: the community values a build sets (CMake's VEXA_COMMUNITY_* options), as
// one JSON object with the keys of src/lib/community.js. --version: the launcher's version
// (CMake's project version), which the title bar shows before app_info answers.
// The shell's build compresses these three and embeds them; index.html refers to the
// other two under "assets/", which is where the shell serves them.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const opts = { outdir: null, dev: false, community: {}, version: '' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--outdir') opts.outdir = argv[++i];
    else if (arg.startsWith('--outdir=')) opts.outdir = arg.slice('--outdir='.length);
    else if (arg === '--dev') opts.dev = true;
    else if (arg === '--community') opts.community = parseCommunity(argv[++i]);
    else if (arg === '--version') opts.version = argv[++i] ?? '';
    else throw new Error(`unknown argument: ${arg}`);
  }
  if (!opts.outdir) throw new Error('usage: node build.mjs --outdir <dir> [--dev]');
  return opts;
}

const COMMUNITY_KEYS = ['domain', 'siteUrl', 'yggdrasilUrl', 'fallbackIp', 'proxySiteUrl', 'discordUrl', 'telegramUrl'];

function parseCommunity(text) {
  const value = JSON.parse(text ?? '');
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('--community takes a JSON object');
  for (const [key, item] of Object.entries(value)) {
    if (!COMMUNITY_KEYS.includes(key) || typeof item !== 'string') throw new Error(`--community: bad value for ${key}`);
  }
  return value;
}

// esbuild's options for the page bundle.
function pageBuildOptions({ dev = false, community = {}, version = '' } = {}) {
  return {
    entryPoints: { app: join(here, 'src/main.jsx') },
    bundle: true,
    format: 'esm',
    target: ['es2020', 'safari15'],
    minify: !dev,
    sourcemap: false,
    legalComments: 'none',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    // The typeface travels inside app.css: the page is exactly three files.
    loader: { '.js': 'jsx', '.woff2': 'dataurl' },
    define: {
      'process.env.NODE_ENV': dev ? '"development"' : '"production"',
      __VEXA_COMMUNITY__: JSON.stringify(community),
      __VEXA_VERSION__: JSON.stringify(version),
    },
    outdir: '/',
    write: false,
    logLevel: 'warning',
  };
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const outdir = resolve(opts.outdir);
  const result = await build(pageBuildOptions({ dev: opts.dev, community: opts.community, version: opts.version }));
  const files = new Map();
  for (const file of result.outputFiles) {
    const name = file.path.split('/').pop();
    files.set(name, file.contents);
  }
  files.set('index.html', await readFile(join(here, 'index.html')));
  const expected = ['index.html', 'app.js', 'app.css'];
  for (const name of expected) {
    if (!files.has(name)) throw new Error(`build produced no ${name}`);
  }
  if (files.size !== expected.length) {
    throw new Error(`build produced unexpected files: ${[...files.keys()].join(', ')}`);
  }
  await mkdir(outdir, { recursive: true });
  for (const name of expected) await writeFile(join(outdir, name), files.get(name));
}

main().catch((err) => {
  console.error(`page build failed: ${err.message}`);
  process.exit(1);
});
