import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { createVexa } from '../../../ui/src/lib/bridge.js';
import { pickTransport, testHostTransport, webkitTransport } from '../../../ui/src/lib/transports.js';

// A loopback stand-in for the test host's two routes.
async function startHost({ onEvents }) {
  const seen = { tokens: [], bodies: [], eventConnections: 0 };
  const server = http.createServer((req, res) => {
    seen.tokens.push(req.headers['x-vexa-token']);
    if (req.method === 'POST' && req.url === '/__vexa/invoke') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        const call = JSON.parse(body);
        seen.bodies.push(call);
        if (call.cmd === 'app_info') {
          res.writeHead(200, { 'Content-Type': 'application/json' });
          res.end('{"ok":true,"value":{"version":"0.4.5"}}');
        } else {
          res.writeHead(400, { 'Content-Type': 'text/plain' });
          res.end(`Command ${call.cmd} not found`);
        }
      });
      return;
    }
    if (req.method === 'GET' && req.url === '/__vexa/events') {
      seen.eventConnections += 1;
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      onEvents(res, seen.eventConnections);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const baseUrl = `http://127.0.0.1:${server.address().port}/`;
  return { server, baseUrl, seen, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) };
}

test('test-host invoke: envelope on 200, rejection text on 400, token on every request', async () => {
  const host = await startHost({ onEvents: () => {} });
  const transport = testHostTransport({ baseUrl: host.baseUrl, token: 'tok-1' });
  const vexa = createVexa(transport);
  assert.deepEqual(await vexa.getAppInfo(), { ok: true, value: { version: '0.4.5' } });
  const rejected = await vexa.loadCatalog();
  assert.deepEqual(rejected.error, {
    code: 'unknown', title: 'Ошибка взаимодействия с ядром', message: 'Command catalog_load not found',
  });
  assert.deepEqual(host.seen.bodies[0], { cmd: 'app_info', args: {} });
  assert.ok(host.seen.tokens.every((t) => t === 'tok-1'));
  transport.close();
  await host.close();
});

test('test-host events: lines split across chunks are delivered in order; a dropped stream reconnects', async () => {
  const host = await startHost({
    onEvents(res, connection) {
      if (connection === 1) {
        res.write('{"event":"logs:entry","payload":{"message":"one"}}\n{"event":"logs:en');
        setTimeout(() => {
          res.write('try","payload":{"message":"two"}}\n\n{"event":"theme:changed","payload":"light"}\n');
          res.end();
        }, 20);
      } else {
        res.write('{"event":"logs:entry","payload":{"message":"three"}}\n');
      }
    },
  });
  const transport = testHostTransport({ baseUrl: host.baseUrl, token: 't' });
  const vexa = createVexa(transport);
  const logs = [];
  const themes = [];
  vexa.onLog((e) => logs.push(e.message));
  vexa.onSystemThemeChanged((t) => themes.push(t));
  const deadline = Date.now() + 5000;
  while (logs.length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(logs, ['one', 'two', 'three']);
  assert.deepEqual(themes, ['light']);
  assert.equal(host.seen.eventConnections, 2);
  transport.close();
  await host.close();
});

test('webkit transport: postMessage carries the call, __vexaEvent delivers parsed payloads', async () => {
  const posted = [];
  const win = {
    webkit: {
      messageHandlers: {
        vexa: { postMessage: (msg) => { posted.push(msg); return Promise.resolve('{"ok":true,"value":"dark"}'); } },
      },
    },
  };
  const transport = pickTransport(win);
  assert.equal(transport.kind, 'webkit');
  const vexa = createVexa(transport);
  assert.deepEqual(await vexa.getSystemTheme(), { ok: true, value: 'dark' });
  assert.deepEqual(posted, [{ cmd: 'theme_get_system', args: {} }]);
  const got = [];
  const stop = vexa.onPackState((p) => got.push(p));
  await new Promise((r) => setImmediate(r));
  win.__vexaEvent('pack:state', '{"packKey":"k","status":"ready"}');
  win.__vexaEvent('pack:state', 'not json');
  win.__vexaEvent('other', '{}');
  stop();
  win.__vexaEvent('pack:state', '{"packKey":"k","status":"error"}');
  assert.deepEqual(got, [{ packKey: 'k', status: 'ready' }]);
});

test('the loopback bridge is chosen only with a token fragment, which is then dropped', () => {
  const replaced = [];
  const win = (hash) => ({
    location: { hash, origin: 'http://127.0.0.1:4000', pathname: '/index.html', search: '' },
    history: { replaceState: (...args) => replaced.push(args[2]) },
  });
  const withToken = pickTransport(win('#token=abc'));
  assert.equal(withToken.kind, 'testhost');
  withToken.close();
  assert.deepEqual(replaced, ['/index.html']);
  assert.equal(pickTransport(win('')).kind, 'none');
  assert.equal(pickTransport(win('#other=1')).kind, 'none');
  assert.equal(replaced.length, 1);
});

test('without any bridge every call answers the bridge error', async () => {
  const vexa = createVexa(webkitTransport({ webkit: { messageHandlers: { vexa: { postMessage: () => { throw new Error('gone'); } } } } }));
  const r = await vexa.windowClose();
  assert.equal(r.error.message, 'gone');
});
