import { useApp } from './context.js';

export function Toasts() {
  const { state } = useApp();
  return (
    <div class="toasts" aria-live="polite" role="status">
      {state.toasts.map((toast) => (
        <div key={toast.id} class={`toast toast-${toast.tone}`}>
          {toast.message}
        </div>
      ))}
    </div>
  );
}
