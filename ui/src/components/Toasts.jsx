import { useApp } from './context.js';

export function Toasts() {
  const { state, actions } = useApp();
  return (
    <div class="toasts" aria-live="polite" role="status">
      {state.toasts.map((toast) => (
        <div key={toast.id} class={`toast toast-${toast.tone}`} onClick={() => actions.dismissToast(toast.id)}>
          {toast.message}
        </div>
      ))}
    </div>
  );
}
