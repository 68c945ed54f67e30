import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { effectiveTheme } from '../lib/state.js';
import { AppContext } from './context.js';
import { AddRepoDialog } from './AddRepoDialog.jsx';
import { ConflictDialog } from './ConflictDialog.jsx';
import { Console } from './Console.jsx';
import { DownloadsDrawer } from './DownloadsDrawer.jsx';
import { LoginDialog } from './LoginDialog.jsx';
import { PackScreen } from './PackScreen.jsx';
import { ServersScreen } from './ServersScreen.jsx';
import { SettingsScreen } from './SettingsScreen.jsx';
import { Sidebar } from './Sidebar.jsx';
import { TitleBar } from './TitleBar.jsx';
import { Toasts } from './Toasts.jsx';

// The main area's views; the servers and settings screens register here as they arrive.
export const VIEWS = {
  pack: PackScreen,
  servers: ServersScreen,
  settings: SettingsScreen,
};

function useStoreState(store) {
  const [, rerender] = useReducer((n) => n + 1, 0);
  // Subscribed in the same task as the first render reads the store, so no answer can
  // land unseen.
  useLayoutEffect(() => store.subscribe(rerender), [store]);
  return store.get();
}

// The document root carries the effective theme: the attribute data-theme and, for dark,
// the class "dark".
export function applyTheme(root, theme) {
  root.setAttribute('data-theme', theme);
  root.classList.toggle('dark', theme === 'dark');
}

// The downloads drawer and the console are closed at start: the first screen does not
// show them, so they are not drawn until they first open. Once drawn they stay, so that
// closing slides them away.
function useOpenedOnce(open) {
  const opened = useRef(false);
  if (open) opened.current = true;
  return opened.current;
}

export function App({ store, actions }) {
  const state = useStoreState(store);
  const drawerDrawn = useOpenedOnce(state.drawerOpen);
  const consoleDrawn = useOpenedOnce(state.consoleOpen);

  const theme = effectiveTheme(state);
  useLayoutEffect(() => applyTheme(document.documentElement, theme), [theme]);

  // Another view or another pack starts at its top, not where the last one was left.
  const mainArea = useRef(null);
  useLayoutEffect(() => {
    if (mainArea.current) mainArea.current.scrollTop = 0;
  }, [state.view, state.selectedPackKey]);

  const View = VIEWS[state.view] ?? null;
  return (
    <AppContext.Provider value={{ state, actions }}>
      <div class="app">
        <TitleBar />
        <div class="app-body">
          <Sidebar />
          <main class="main-area" ref={mainArea}>{View ? <View /> : null}</main>
          {drawerDrawn ? <DownloadsDrawer /> : null}
          {consoleDrawn ? <Console /> : null}
        </div>
        <ConflictDialog />
        {state.addRepoOpen ? <AddRepoDialog /> : null}
        <LoginDialog />
        <Toasts />
      </div>
    </AppContext.Provider>
  );
}
