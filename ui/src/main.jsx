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

// The first render waits for the embedded typeface (both its parts: the sample text has
// letters of each), so that the first frame sets every text in it, where the window's
// own drawing of the title bar put them until then; drawn before, the texts would stand
// where the fallback's letters put them, and stay invisible until the typeface came. A
// machine at rest waits a few milliseconds, and the bound lies far above what a busy one
// takes to decode it: only a typeface that never comes meets it, and the page is then
// drawn in the fallback rather than never.
const typefaceWaitMs = 10000;
const typefaceReady = document.fonts?.load ? document.fonts.load('13px "Inter Variable"', 'Мои сборки') : Promise.resolve();
let typefaceBound;
Promise.race([
  typefaceReady.catch(() => {}),
  new Promise((resolve) => {
    typefaceBound = setTimeout(resolve, typefaceWaitMs);
  }),
]).then(() => {
  clearTimeout(typefaceBound);
  // Asked first, it still answers after the frame this render draws; and should the
  // render fail, the window does not keep its stand-in title bar for ever.
  tellShellPainted(window);
  render(<App store={store} actions={actions} />, document.getElementById('root'));
});
