import { createContext } from 'preact';
import { useContext, useEffect } from 'preact/hooks';

export const AppContext = createContext(null);

// { state, actions } of the page's one store.
export function useApp() {
  return useContext(AppContext);
}

// The machine's Java runtimes for a view that lists them: looked for when the first such
// view appears.
export function useJavaList() {
  const { state, actions } = useApp();
  useEffect(() => {
    actions.ensureJavaList();
  }, [actions]);
  return state.javaList;
}
