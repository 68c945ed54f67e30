import { isOutsideAddress } from '../lib/outside.js';

// A link to the outside world. The shell opens links with target "_blank" in the default
// browser; elsewhere the browser opens a new window without access to this page.
export function ExternalLink({ href, class: cls = '', ariaLabel, children }) {
  if (!isOutsideAddress(href)) return <span class={cls}>{children}</span>;
  return (
    <a class={cls} href={href} target="_blank" rel="noopener noreferrer" aria-label={ariaLabel}>
      {children}
    </a>
  );
}
