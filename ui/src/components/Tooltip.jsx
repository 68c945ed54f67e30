import { useState } from 'preact/hooks';

// The page's one tooltip: a text shown above or below an element on hover or keyboard
// focus (not after a click, so none stays behind once the pointer has left).
// placement: "top" | "bottom"; align: "left" | "right" | "center"; wide: the roomy form;
// off: the host stays in place (the element keeps its parent) but shows nothing.
export function Tooltip({ text, placement = 'top', align = 'center', wide = false, off = false, class: cls = '', children }) {
  if (!text) return children;
  return (
    <span class={`tooltip-host tip-${placement} tip-${align}${wide ? ' tip-wide' : ''}${cls ? ` ${cls}` : ''}`}>
      {children}
      {off ? null : (
        <span class="tooltip" role="tooltip">
          {text}
        </span>
      )}
    </span>
  );
}

// A text cut short with an ellipsis that shows itself whole in a tooltip, but only when it
// is really cut.
export function TruncatedText({ text, class: cls = '', placement = 'bottom', align = 'left', as: Tag = 'span' }) {
  const [cut, setCut] = useState(false);
  const measure = (e) => setCut(e.currentTarget.scrollWidth > e.currentTarget.clientWidth + 1);
  return (
    <Tooltip text={text} placement={placement} align={align} off={!cut} class="tip-block">
      <Tag class={cls} onMouseEnter={measure}>
        {text}
      </Tag>
    </Tooltip>
  );
}
