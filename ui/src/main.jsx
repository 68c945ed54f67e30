import { render } from 'preact';
import { createVexa } from './lib/bridge.js';
import { colorSchemeWatcher, pickTransport, shellOpener, tellShellPainted } from './lib/transports.js';
import { createActions } from './lib/actions.js';
import { bootTheme, bootThemeChoice, bootWindowResizable, initialState } from './lib/state.js';
import { createStore } from './lib/store.js';
import { App, applyTheme } from './components/App.jsx';
import './styles/app.css';

if (!window.vexa) {
  window.vexa = createVexa(pickTransport(window), { colorScheme: colorSchemeWatcher(window) });
}

const startTheme = bootTheme(window);
if (startTheme) applyTheme(document.documentElement, startTheme);
const store = createStore(
  initialState({ bootTheme: startTheme, bootThemeChoice: bootThemeChoice(window), bootResizable: bootWindowResizable(window) }),
);
const actions = createActions({
  vexa: window.vexa,
  store,
  clipboard: navigator.clipboard ?? null,
  opener: shellOpener(window),
  openWindow: (url, target, features) => window.open(url, target, features),
});

// The start-up reads go out before anything is drawn: they need nothing of the first
// render, and the store keeps their answers for it.
actions.startup();

// The embedded typeface is decoded before the first render, so the first frame with text
// already shows it (the wait is a few milliseconds; it never blocks start-up for long).
const FONT_WAIT_MS = 300;
const fontReady = document.fonts?.load
  ? Promise.race([document.fonts.load('13px "Inter Variable"', 'Мои сборки'), new Promise((r) => setTimeout(r, FONT_WAIT_MS))])
  : Promise.resolve();
fontReady
  .catch(() => {})
  .then(() => {
    // Asked first, it still answers after the frame this render draws; and should the
    // render fail, the window does not keep its stand-in title bar for ever.
    tellShellPainted(window);
    render(<App store={store} actions={actions} />, document.getElementById('root'));
  });
