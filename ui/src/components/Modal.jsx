import { useLayoutEffect, useRef } from 'preact/hooks';
import { IconClose } from './icons.jsx';
import { Tooltip } from './Tooltip.jsx';

const FOCUSABLE = 'button, input, select, textarea, a[href]';

// Where the focus starts in a dialog: its marked field, else its first enabled control.
function startingPoint(node) {
  const marked = node.querySelector('[data-autofocus]');
  if (marked && !marked.disabled) return marked;
  return [...node.querySelectorAll(FOCUSABLE)].find((el) => !el.disabled) ?? null;
}

// When the focus rests on nothing while this dialog is the topmost one, it goes back to
// the dialog's starting point (or the dialog itself).
function reclaimFocus(node) {
  if (!node?.isConnected) return;
  const active = document.activeElement;
  if (active && active !== document.body && active !== document.documentElement) return;
  const open = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
  if (open[open.length - 1] !== node) return;
  (startingPoint(node) ?? node).focus();
}

// A modal dialog above everything: its title names it, Escape and the close button
// close it, and the keyboard's focus stays inside while it is open. A click beside it
// closes it only when `closeOnBackdrop` is set.
export function Modal({ title, subtitle = null, closeLabel, onClose, closeOnBackdrop = false, wide = false, children, footer = null }) {
  const dialog = useRef(null);
  const placed = useRef(false);

  // Before the dialog is painted: an Escape pressed the moment it shows finds the focus
  // inside it already.
  useLayoutEffect(() => {
    const before = document.activeElement;
    placed.current = true;
    const node = dialog.current;
    if (node && !node.contains(document.activeElement)) startingPoint(node)?.focus();
    // A focused control that turns disabled (a submit button while its work runs) or a
    // click on plain text hands the focus to nobody, and then Escape reaches no dialog:
    // the focus comes back in.
    let timer = null;
    const onFocusOut = (e) => {
      if (e.relatedTarget) return;
      clearTimeout(timer);
      timer = setTimeout(() => reclaimFocus(node), 0);
    };
    node?.addEventListener('focusout', onFocusOut);
    return () => {
      clearTimeout(timer);
      node?.removeEventListener('focusout', onFocusOut);
      if (before && typeof before.focus === 'function' && document.contains(before)) before.focus();
    };
  }, []);
  // A render that took the focused control away (an engine that sends no focusout for it).
  useLayoutEffect(() => {
    if (placed.current) reclaimFocus(dialog.current);
  });

  const onKeyDown = (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== 'Tab') return;
    const focusable = [...dialog.current.querySelectorAll(FOCUSABLE)].filter(
      (el) => !el.disabled && el.offsetParent !== null,
    );
    if (!focusable.length) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(e) => {
        if (closeOnBackdrop && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        class={`modal${wide ? ' modal-wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        ref={dialog}
        onKeyDown={onKeyDown}
      >
        <div class="modal-head">
          <div class="modal-titles">
            <h2 class="modal-title">{title}</h2>
            {subtitle}
          </div>
          <Tooltip text={closeLabel} placement="bottom" align="right">
            <button type="button" class="icon-btn modal-close" aria-label={closeLabel} onClick={onClose}>
              <IconClose size={15} />
            </button>
          </Tooltip>
        </div>
        <div class="modal-body">{children}</div>
        {footer ? <div class="modal-foot">{footer}</div> : null}
      </div>
    </div>
  );
}
