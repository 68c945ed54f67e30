// A text shown above or below an element on hover or keyboard focus.
// placement: "top" | "bottom"; align: "left" | "right" | "center"; wide: the roomy form.
export function Tooltip({ text, placement = 'top', align = 'center', wide = false, children }) {
  if (!text) return children;
  return (
    <span class={`tooltip-host tip-${placement} tip-${align}${wide ? ' tip-wide' : ''}`}>
      {children}
      <span class="tooltip" role="tooltip">
        {text}
      </span>
    </span>
  );
}
