// Where the toasts go: their usual corner, unless they would cover the control the player
// just used (the message about a refused save must not hide that save button); and how far
// to scroll to bring a message whole into view.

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

// How far to scroll (down when positive) so that `box` stands whole inside `band`, at least
// `margin` from its edges, moving as little as possible: nothing when it already does. A
// box taller than the band shows its top. Both are {top, bottom} in the same coordinates.
export function scrollToShow(box, band, margin = 0) {
  const top = band.top + margin;
  const bottom = band.bottom - margin;
  if (box.top < top || box.bottom - box.top > bottom - top) return box.top - top;
  if (box.bottom > bottom) return box.bottom - bottom;
  return 0;
}
