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

// The index document's own script, run against a stand-in of the shell's handler.
async function runIndexScript(win) {
  const { readFile } = await import('node:fs/promises');
  const html = await readFile(new URL('../../../ui/index.html', import.meta.url), 'utf8');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.equal(scripts.length, 1, 'the index document has one inline script');
  new Function('window', scripts[0])(win);
}

test('the start-up reads leave before the page script loads; it takes their answers and the events meanwhile', async () => {
  const posted = [];
  const handler = {
    postMessage: (msg) => {
      posted.push(msg);
      return Promise.resolve(JSON.stringify({ ok: true, value: `${msg.cmd} answer` }));
    },
  };
  const win = { webkit: { messageHandlers: { vexa: handler } } };
  await runIndexScript(win);
  const early = posted.map((m) => m.cmd);
  // The shell sends events from the start; they wait for the page's subscriptions.
  win.__vexaEvent('logs:entry', '{"message":"while loading"}');

  // What the page then does at start: subscribe, and ask the start-up reads.
  const { createActions } = await import('../../../ui/src/lib/actions.js');
  const { createStore } = await import('../../../ui/src/lib/store.js');
  const { initialState } = await import('../../../ui/src/lib/state.js');
  const vexa = createVexa(pickTransport(win));
  const store = createStore(initialState({}));
  const seen = [];
  store.subscribe((s) => seen.push(s.logs.length));
  const actions = createActions({ vexa, store, clipboard: null, opener: null, openWindow: () => null });
  const started = actions.startup();
  // The reads the index asked are exactly the start-up's; none goes out twice.
  const asked = posted.slice(early.length).map((m) => m.cmd);
  assert.deepEqual(asked.filter((cmd) => early.includes(cmd)), []);
  await started;
  assert.equal(new Set(early).size, early.length);
  assert.deepEqual(
    [...early].sort(),
    ['app_info', 'auth_get_config', 'auth_validate_or_refresh', 'launcher_update_get_state', 'logs_get', 'settings_get', 'theme_get_system'],
  );
  assert.equal(store.get().appInfo, 'app_info answer');
  // The event that came before the page's script was handled before the answers.
  assert.equal(seen[0], 1);
  // Asked again later, a read goes to the shell.
  await vexa.getAppInfo();
  assert.equal(posted.at(-1).cmd, 'app_info');
});

test('without the shell the index script does nothing', async () => {
  const win = {};
  await runIndexScript(win);
  assert.deepEqual(Object.keys(win), []);
});
