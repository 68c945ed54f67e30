// Bundles the page into exactly three files: index.html, app.js and app.css.
// Usage: node build.mjs --outdir <dir> [--dev] [--community <json>] [--version <text>]
// --community: the community values a build sets (CMake's VEXA_COMMUNITY_* options), as
// one JSON object with the keys of src/lib/community.js. --version: the launcher's version
// (CMake's project version), which the title bar shows before app_info answers.
// The shell's build compresses these three and embeds them; index.html refers to the
// other two under "assets/", which is where the shell serves them.
// The title bar's description (src/styles/title-bar.json) reaches the style sheet as
// custom properties: app.css imports them as "title-bar-properties".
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

const TITLE_BAR = join(here, 'src/styles/title-bar.json');

// The style sheet's custom properties of the title bar: each takes one value of the
// description, as a length ('px', 'em'), a plain number, or a colour of its palette.
const TITLE_BAR_PROPERTIES = [
  ['title-bar-height', 'bar.height', 'px'],
  ['title-bar-border', 'bar.borderBottom', 'px'],
  ['title-bar-padding-left', 'bar.paddingLeft', 'px'],
  ['title-bar-gap', 'bar.gap', 'px'],
  ['title-bar-font-size', 'bar.fontSize', 'px'],
  ['title-bar-line-height', 'bar.lineHeight', 'number'],
  ['title-bar-background', 'bar.background', 'colour'],
  ['title-bar-border-color', 'bar.borderColour', 'colour'],
  ['title-bar-brand-gap', 'brand.gap', 'px'],
  ['title-bar-name-weight', 'brand.name.fontWeight', 'number'],
  ['title-bar-name-spacing', 'brand.name.letterSpacing', 'em'],
  ['title-bar-name-color', 'brand.name.colour', 'colour'],
  ['title-bar-version-size', 'brand.version.fontSize', 'px'],
  ['title-bar-version-color', 'brand.version.colour', 'colour'],
  ['title-bar-actions-gap', 'actions.gap', 'px'],
  ['title-bar-button-height', 'actions.button.height', 'px'],
  ['title-bar-button-border', 'actions.button.border', 'px'],
  ['title-bar-button-padding-x', 'actions.button.paddingX', 'px'],
  ['title-bar-button-gap', 'actions.button.gap', 'px'],
  ['title-bar-button-radius', 'actions.button.radius', 'px'],
  ['title-bar-button-color', 'actions.button.colour', 'colour'],
  ['title-bar-window-buttons-margin', 'windowButtons.marginLeft', 'px'],
  ['title-bar-window-button-width', 'windowButtons.width', 'px'],
  ['title-bar-window-button-color', 'windowButtons.colour', 'colour'],
];

function cssValue(d, path, kind) {
  const value = path.split('.').reduce((at, key) => at?.[key], d);
  if (kind === 'colour') {
    if (typeof value !== 'string' || !Object.hasOwn(d.palette, value)) {
      throw new Error(`title-bar.json: ${path} names no colour of the palette`);
    }
    return `var(--${value})`;
  }
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new Error(`title-bar.json: ${path} is not a number`);
  return kind === 'number' ? String(value) : `${value}${kind}`;
}

// The palette the bar draws with (the page's own colours of those names) and the bar's
// values, as one rule of custom properties.
function titleBarProperties(d) {
  const props = [];
  for (const [name, pair] of Object.entries(d.palette ?? {})) {
    if (!Array.isArray(pair) || pair.length !== 2 || !pair.every((c) => typeof c === 'string')) {
      throw new Error(`title-bar.json: palette.${name} must be [light, dark]`);
    }
    props.push([name, `light-dark(${pair[0]}, ${pair[1]})`]);
  }
  for (const [name, path, kind] of TITLE_BAR_PROPERTIES) props.push([name, cssValue(d, path, kind)]);
  return `:root {\n${props.map(([name, value]) => `  --${name}: ${value};`).join('\n')}\n}\n`;
}

const titleBarPlugin = {
  name: 'title-bar',
  setup(b) {
    b.onResolve({ filter: /^title-bar-properties$/ }, () => ({ path: TITLE_BAR, namespace: 'title-bar' }));
    b.onLoad({ filter: /.*/, namespace: 'title-bar' }, async () => ({
      contents: titleBarProperties(JSON.parse(await readFile(TITLE_BAR, 'utf8'))),
      loader: 'css',
      watchFiles: [TITLE_BAR],
    }));
  },
};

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
    plugins: [titleBarPlugin],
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
