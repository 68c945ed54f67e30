import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { toastPlacement } from '../lib/placement.js';
import { useApp } from './context.js';
import { Words } from './Words.jsx';

// The control the player used last, by pointer or keyboard: a toast it causes must not
// cover it.
let lastControl = null;
const CONTROLS = 'button, a, input, select, textarea, label, [role="switch"]';
if (typeof document !== 'undefined') {
  const note = (e) => {
    const control = e.target instanceof Element ? e.target.closest(CONTROLS) : null;
    if (control) lastControl = control;
  };
  document.addEventListener('pointerdown', note, true);
  document.addEventListener('keydown', note, true);
}

// Kept clear of the title bar, the sidebar, the pack screen's footer and the window's
// edges, as the style sheet places the stack.
const INSETS = { top: 52, right: 16, bottom: 72, left: 280 };

export function Toasts() {
  const { state } = useApp();
  const stack = useRef(null);
  const [place, setPlace] = useState('bottom');
  const count = state.toasts.length;

  useLayoutEffect(() => {
    const node = stack.current;
    if (!node || !count) {
      setPlace('bottom');
      return;
    }
    const control = lastControl?.isConnected ? lastControl.getBoundingClientRect() : null;
    const rect = node.getBoundingClientRect();
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    setPlace(toastPlacement({ width: rect.width, height: rect.height }, viewport, control, INSETS));
  }, [state.toasts]);

  return (
    <div ref={stack} class={`toasts toasts-${place}`} aria-live="polite" role="status">
      {state.toasts.map((toast) => (
        <div key={toast.id} class={`toast toast-${toast.tone}`}>
          <Words text={toast.message} />
        </div>
      ))}
    </div>
  );
}
