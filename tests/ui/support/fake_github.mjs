// GitHub's release API and download host for the page's tests: one HTTPS server on
// 127.0.0.1 with a certificate for the real host names, signed by an authority made at
// test time with the machine's openssl. The test host reaches it through --connect-to
// and trusts it through --ca-file, so the launcher's requests keep their real addresses.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import https from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const RELEASE_API = 'https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest';
const HOSTS = ['api.github.com', 'github.com'];

export function assetUrl(tag, name) {
  return `https://github.com/Drevik23/Vexa_Launcher/releases/download/${tag}/${name}`;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The latest-release answer for `tag` listing `files` ({ name, bytes }).
export function releaseJson(tag, files, { notes = 'Что нового' } = {}) {
  return JSON.stringify({
    tag_name: tag,
    name: `VexaLauncher ${tag}`,
    body: notes,
    html_url: `https://github.com/Drevik23/Vexa_Launcher/releases/tag/${tag}`,
    published_at: '2025-03-01T12:00:00Z',
    assets: files.map((f) => ({
      name: f.name,
      size: Buffer.byteLength(f.bytes),
      browser_download_url: assetUrl(tag, f.name),
      digest: `sha256:${sha256(f.bytes)}`,
    })),
  });
}

async function makeCertificates(dir) {
  const file = (name) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', ['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2',
    '-subj', '/CN=VexaLauncher page test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await run('openssl', ['req', ...ec, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', `/CN=${HOSTS[0]}`]);
  await writeFile(file('server.ext'), [
    `subjectAltName=${HOSTS.map((h) => `DNS:${h}`).join(',')}`,
    'basicConstraints=CA:FALSE',
    'keyUsage=critical,digitalSignature',
    'extendedKeyUsage=serverAuth',
  ].join('\n'));
  await run('openssl', ['x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-out', file('server.pem'), '-days', '2', '-extfile', file('server.ext')]);
  return {
    caFile: file('ca.pem'),
    key: await readFile(file('server.key')),
    cert: await readFile(file('server.pem')),
  };
}

// Answers by "https://host/path": serve(url, body, { delayMs, pieceSize, pieceDelayMs })
// or status(url, code); anything else is a 404. A Range request on a served body gets
// the rest of it (206) unless its If-Range names another validator.
export async function startFakeGitHub(dir) {
  const { caFile, key, cert } = await makeCertificates(dir);
  const routes = new Map();
  const requests = [];
  const sockets = new Set();

  const server = https.createServer({ key, cert }, (req, res) => {
    const host = String(req.headers.host ?? '').replace(/:\d+$/, '').toLowerCase();
    const url = `https://${host}${req.url.split('?')[0]}`;
    requests.push({ url, range: req.headers.range ?? null });
    const route = routes.get(url);
    if (route?.delayMs) {
      const delayed = { ...route, delayMs: 0 };
      setTimeout(() => answer(req, res, url, delayed), route.delayMs);
      return;
    }
    answer(req, res, url, route);
  });

  function answer(req, res, url, route) {
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"message":"Not Found"}');
      return;
    }
    if (route.status !== 200) {
      res.writeHead(route.status, { 'Content-Type': 'application/json' });
      res.end('{"message":"error"}');
      return;
    }
    let body = route.body;
    const headers = { ETag: route.etag, 'Accept-Ranges': 'bytes' };
    let status = 200;
    const range = /^bytes=(\d+)-$/.exec(req.headers.range ?? '');
    const ifRange = req.headers['if-range'];
    if (range && (!ifRange || ifRange === route.etag)) {
      const start = Number(range[1]);
      if (start >= body.length) {
        res.writeHead(416, { 'Content-Range': `bytes */${body.length}` });
        res.end();
        return;
      }
      headers['Content-Range'] = `bytes ${start}-${body.length - 1}/${body.length}`;
      body = body.subarray(start);
      status = 206;
    }
    headers['Content-Length'] = body.length;
    res.writeHead(status, headers);
    if (!route.pieceDelayMs) {
      res.end(body);
      return;
    }
    let offset = 0;
    const next = () => {
      if (res.destroyed) return;
      if (offset >= body.length) {
        res.end();
        return;
      }
      const piece = body.subarray(offset, offset + route.pieceSize);
      offset += piece.length;
      res.write(piece);
      setTimeout(next, route.pieceDelayMs);
    };
    setTimeout(next, route.pieceDelayMs);
  }
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  return {
    port,
    caFile,
    // The test host's options that send GitHub's two hosts here and everything else to
    // `elsewherePort` (a closed port keeps the rest of the launcher offline).
    hostArgs(elsewherePort) {
      const args = [];
      for (const host of HOSTS) args.push('--connect-to', `${host}:443:127.0.0.1:${port}`);
      args.push('--connect-to', `::127.0.0.1:${elsewherePort}`, '--ca-file', caFile);
      return args;
    },
    serve(url, body, { delayMs = 0, pieceSize = 16384, pieceDelayMs = 0 } = {}) {
      const bytes = Buffer.from(body);
      const etag = `"${sha256(bytes).slice(0, 16)}"`;
      routes.set(url, { status: 200, body: bytes, etag, delayMs, pieceSize, pieceDelayMs });
    },
    status(url, code) {
      routes.set(url, { status: code });
    },
    remove(url) {
      routes.delete(url);
    },
    requestsTo(url) {
      return requests.filter((r) => r.url === url);
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
