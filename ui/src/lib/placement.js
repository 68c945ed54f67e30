// Where the toasts go: their usual corner, unless they would cover the control the player
// just used (the message about a refused save must not hide that save button).

// The places in order of preference, each a box of the stack's size in the window.
// `insets`: how far the places keep from the window's edges (the title bar, the sidebar).
export function toastPlaces(size, viewport, insets) {
  const { width, height } = size;
  return [
    ['bottom', { left: viewport.width - insets.right - width, top: viewport.height - insets.bottom - height }],
    ['top', { left: viewport.width - insets.right - width, top: insets.top }],
    ['left', { left: insets.left, top: viewport.height - insets.bottom - height }],
  ].map(([name, { left, top }]) => [name, { left, top, right: left + width, bottom: top + height }]);
}

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The first place whose box leaves the control free; the usual one when none does or no
// control is known.
export function toastPlacement(size, viewport, control, insets) {
  const places = toastPlaces(size, viewport, insets);
  if (!control) return places[0][0];
  const free = places.find(([, box]) => !overlaps(box, control));
  return (free ?? places[0])[0];
}
