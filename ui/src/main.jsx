import { render } from 'preact';
import { createVexa } from './lib/bridge.js';
import { colorSchemeWatcher, pickTransport, shellOpener } from './lib/transports.js';
import { createActions } from './lib/actions.js';
import { initialState } from './lib/state.js';
import { createStore } from './lib/store.js';
import { App } from './components/App.jsx';
import './styles/app.css';

if (!window.vexa) {
  window.vexa = createVexa(pickTransport(window), { colorScheme: colorSchemeWatcher(window) });
}

const store = createStore(initialState());
const actions = createActions({
  vexa: window.vexa,
  store,
  clipboard: navigator.clipboard ?? null,
  opener: shellOpener(window),
  openWindow: (url, target, features) => window.open(url, target, features),
});

render(<App store={store} actions={actions} />, document.getElementById('root'));
