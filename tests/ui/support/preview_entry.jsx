// The page as its own script starts it, for browser tests of screens whose commands the
// native side does not have yet: the members named in window.__vexaStandIns answer from
// the test's stand-ins (each called with the real member first), every stand-in call is
// noted in window.__vexaStandInCalls, and the store and actions are window.__vexaPreview.
import { render } from 'preact';
import { App, applyTheme } from '../../../ui/src/components/App.jsx';
import { createActions } from '../../../ui/src/lib/actions.js';
import { createVexa } from '../../../ui/src/lib/bridge.js';
import { bootTheme, initialState } from '../../../ui/src/lib/state.js';
import { createStore } from '../../../ui/src/lib/store.js';
import { colorSchemeWatcher, pickTransport, shellOpener } from '../../../ui/src/lib/transports.js';
import '../../../ui/src/styles/app.css';

const vexa = createVexa(pickTransport(window), { colorScheme: colorSchemeWatcher(window) });
window.__vexaStandInCalls = [];
for (const [member, standIn] of Object.entries(window.__vexaStandIns ?? {})) {
  const real = vexa[member];
  vexa[member] = async (...args) => {
    window.__vexaStandInCalls.push([member, ...args]);
    return standIn(real, ...args);
  };
}
window.vexa = vexa;

const startTheme = bootTheme(window);
if (startTheme) applyTheme(document.documentElement, startTheme);
const store = createStore(initialState({ bootTheme: startTheme }));
const actions = createActions({
  vexa,
  store,
  clipboard: navigator.clipboard ?? null,
  opener: shellOpener(window),
  openWindow: (url, target, features) => window.open(url, target, features),
});
window.__vexaPreview = { store, actions };
render(<App store={store} actions={actions} />, document.getElementById('root'));
