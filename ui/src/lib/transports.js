// How window.vexa reaches the native side: the WebKitGTK shell's message handler, or the
// test host's loopback bridge. Both give { invoke, listen } to createVexa.

function makeListenerTable() {
  const listeners = new Map();
  return {
    add(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      set.add(handler);
      return () => set.delete(handler);
    },
    deliver(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler(payload);
        } catch (err) {
          console.error(`event handler for ${event} failed`, err);
        }
      }
    },
  };
}

// The shell answers each postMessage with the envelope's JSON text and delivers events by
// calling window.__vexaEvent(name, payloadJsonText). The index document may have asked
// the start-up reads already (window.__vexaEarly): each answer is taken by the first call
// of its command, and the events it kept are delivered once this task's subscriptions exist.
export function webkitTransport(win) {
  const handler = win.webkit.messageHandlers.vexa;
  const table = makeListenerTable();
  const early = win.__vexaEarly ?? null;
  delete win.__vexaEarly;
  const receive = (name, payloadText) => {
    let payload = payloadText;
    if (typeof payloadText === 'string') {
      try {
        payload = JSON.parse(payloadText);
      } catch {
        return;
      }
    }
    table.deliver(name, payload);
  };
  win.__vexaEvent = receive;
  const answers = early?.answers ?? {};
  if (early?.events?.length) {
    queueMicrotask(() => {
      for (const [name, payload] of early.events) receive(name, payload);
    });
  }
  return {
    kind: 'webkit',
    invoke: (cmd, args) => {
      if (Object.hasOwn(answers, cmd) && args && Object.keys(args).length === 0) {
        const answer = answers[cmd];
        delete answers[cmd];
        return answer;
      }
      return handler.postMessage({ cmd, args });
    },
    listen: async (event, fn) => table.add(event, fn),
  };
}

const INITIAL_RETRY_MS = 250;
const MAX_RETRY_MS = 5000;

// The test host: POST /__vexa/invoke answers 200 with the envelope or 400 with the plain
// rejection text; GET /__vexa/events streams one {"event","payload"} object per line.
export function testHostTransport({ baseUrl, token, fetchFn = globalThis.fetch.bind(globalThis) }) {
  const invokeUrl = new URL('/__vexa/invoke', baseUrl).href;
  const eventsUrl = new URL('/__vexa/events', baseUrl).href;
  const headers = { 'X-Vexa-Token': token };
  const table = makeListenerTable();
  const stopper = new AbortController();
  let started = false;
  let firstAttempt = null;
  let settleFirstAttempt = null;

  const deliverLine = (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message && typeof message.event === 'string') table.deliver(message.event, message.payload);
  };

  const readStream = async (body) => {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline).trim();
        buffer = buffer.slice(newline + 1);
        if (line) deliverLine(line);
      }
    }
  };

  const pause = (ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      stopper.signal.addEventListener('abort', () => {
        clearTimeout(timer);
        resolve();
      }, { once: true });
    });

  const pump = async () => {
    let delay = INITIAL_RETRY_MS;
    while (!stopper.signal.aborted) {
      try {
        const res = await fetchFn(eventsUrl, { headers, cache: 'no-store', signal: stopper.signal });
        if (!res.ok || !res.body) throw new Error(`events: HTTP ${res.status}`);
        settleFirstAttempt();
        delay = INITIAL_RETRY_MS;
        await readStream(res.body);
      } catch {
        // Dropped or refused: try again after a pause.
      }
      settleFirstAttempt();
      if (stopper.signal.aborted) break;
      await pause(delay);
      delay = Math.min(delay * 2, MAX_RETRY_MS);
    }
  };

  const ensureStream = () => {
    if (started) return firstAttempt;
    started = true;
    firstAttempt = new Promise((resolve) => {
      settleFirstAttempt = resolve;
    });
    pump();
    return firstAttempt;
  };

  return {
    kind: 'testhost',
    async invoke(cmd, args) {
      const res = await fetchFn(invokeUrl, {
        method: 'POST',
        headers: { ...headers, 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args }),
      });
      const text = await res.text();
      if (res.status === 200) return text;
      throw new Error(text || `HTTP ${res.status}`);
    },
    async listen(event, fn) {
      const remove = table.add(event, fn);
      await ensureStream();
      return remove;
    },
    close() {
      stopper.abort();
    },
  };
}

export function unavailableTransport() {
  const fail = () => Promise.reject(new Error('Нет связи с ядром лаунчера'));
  return { kind: 'none', invoke: fail, listen: fail };
}

// The shell's handler wins; the loopback bridge is used only when the page was opened as
// <base-url>#token=<token>, and the token is then dropped from the address.
export function pickTransport(win) {
  if (win.webkit?.messageHandlers?.vexa) return webkitTransport(win);
  const hash = win.location.hash || '';
  const token = new URLSearchParams(hash.replace(/^#/, '')).get('token');
  if (token) {
    win.history.replaceState(null, '', win.location.pathname + win.location.search);
    return testHostTransport({ baseUrl: win.location.origin, token });
  }
  return unavailableTransport();
}

// The shell's opener: hands an address to the default browser and answers whether that
// worked. None outside the shell.
export function shellOpener(win) {
  const handler = win.webkit?.messageHandlers?.vexaShell;
  if (!handler) return null;
  return async (url) => (await handler.postMessage({ op: 'openUrl', url })) === true;
}

// Tells the shell, a frame after the first render, that the page is on screen: the
// window then stops showing its own title bar in place of the page's. Elsewhere nothing.
export function tellShellPainted(win) {
  const handler = win.webkit?.messageHandlers?.vexaShell;
  if (!handler || typeof win.requestAnimationFrame !== 'function') return;
  win.requestAnimationFrame(() =>
    win.requestAnimationFrame(() => Promise.resolve(handler.postMessage({ op: 'painted' })).catch(() => {})));
}

export function colorSchemeWatcher(win) {
  if (typeof win.matchMedia !== 'function') return null;
  return {
    subscribe(callback) {
      const query = win.matchMedia('(prefers-color-scheme: dark)');
      const onChange = (e) => callback(e.matches ? 'dark' : 'light');
      query.addEventListener('change', onChange);
      return () => query.removeEventListener('change', onChange);
    },
  };
}
