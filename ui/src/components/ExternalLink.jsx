import { isOutsideAddress } from '../lib/outside.js';
import { useApp } from './context.js';

// A link to the outside world: the shell's opener takes it, with a new window as the
// fallback (actions.openOutside). The anchor keeps its address for keyboard and
// assistive use.
export function ExternalLink({ href, class: cls = '', ariaLabel, children }) {
  const { actions } = useApp();
  if (!isOutsideAddress(href)) return <span class={cls}>{children}</span>;
  const open = (e) => {
    e.preventDefault();
    actions.openOutside(href);
  };
  return (
    <a class={cls} href={href} target="_blank" rel="noopener noreferrer" aria-label={ariaLabel} onClick={open}>
      {children}
    </a>
  );
}
