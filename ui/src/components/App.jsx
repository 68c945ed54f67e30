import { useEffect, useReducer } from 'preact/hooks';
import { effectiveTheme } from '../lib/state.js';
import { AppContext } from './context.js';
import { PackScreen } from './PackScreen.jsx';
import { Sidebar } from './Sidebar.jsx';
import { TitleBar } from './TitleBar.jsx';
import { Toasts } from './Toasts.jsx';

// The main area's views; the servers and settings screens register here as they arrive.
export const VIEWS = {
  pack: PackScreen,
};

function useStoreState(store) {
  const [, rerender] = useReducer((n) => n + 1, 0);
  useEffect(() => store.subscribe(rerender), [store]);
  return store.get();
}

export function App({ store, actions }) {
  const state = useStoreState(store);

  useEffect(() => {
    actions.startup();
  }, [actions]);

  const theme = effectiveTheme(state);
  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute('data-theme', theme);
    root.classList.toggle('dark', theme === 'dark');
  }, [theme]);

  const View = VIEWS[state.view] ?? null;
  return (
    <AppContext.Provider value={{ state, actions }}>
      <div class="app">
        <TitleBar />
        <div class="app-body">
          <Sidebar />
          <main class="main-area">{View ? <View /> : null}</main>
        </div>
        <Toasts />
      </div>
    </AppContext.Provider>
  );
}
