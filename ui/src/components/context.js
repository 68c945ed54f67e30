import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

export const AppContext = createContext(null);

// { state, actions } of the page's one store.
export function useApp() {
  return useContext(AppContext);
}
