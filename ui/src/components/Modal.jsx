import { useEffect, useRef } from 'preact/hooks';
import { IconClose } from './icons.jsx';
import { Tooltip } from './Tooltip.jsx';

// A modal dialog above everything: its title names it, Escape and the close button
// close it, and the keyboard's focus stays inside while it is open. A click beside it
// closes it only when `closeOnBackdrop` is set.
export function Modal({ title, subtitle = null, closeLabel, onClose, closeOnBackdrop = false, wide = false, children, footer = null }) {
  const dialog = useRef(null);

  useEffect(() => {
    const before = document.activeElement;
    const node = dialog.current;
    if (node && !node.contains(document.activeElement)) {
      const first = node.querySelector('[data-autofocus]') ?? node.querySelector('input, button');
      first?.focus();
    }
    return () => {
      if (before && typeof before.focus === 'function' && document.contains(before)) before.focus();
    };
  }, []);

  const onKeyDown = (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== 'Tab') return;
    const focusable = [...dialog.current.querySelectorAll('button, input, select, textarea, a[href]')].filter(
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
