// Bringing a message into the part of the main area that the player can see: a refusal that
// appears below the fold, or under the pack's footer, is moved up until it stands whole.
import { useLayoutEffect } from 'preact/hooks';
import { scrollToShow } from '../lib/placement.js';

const MARGIN = 8;

// The part of the scroll area that its view's sticky bars leave free (the pack's tabs above,
// its footer below), in window coordinates. A bar counts where it sticks, wherever it
// stands now.
function freeBand(area) {
  const box = area.getBoundingClientRect();
  const top = box.top + area.clientTop;
  const bottom = top + area.clientHeight;
  const band = { top, bottom };
  for (const bar of area.firstElementChild?.children ?? []) {
    const style = getComputedStyle(bar);
    if (style.position !== 'sticky') continue;
    const { height } = bar.getBoundingClientRect();
    if (style.top !== 'auto') band.top = Math.max(band.top, top + parseFloat(style.top) + height);
    else if (style.bottom !== 'auto') band.bottom = Math.min(band.bottom, bottom - parseFloat(style.bottom) - height);
  }
  return band;
}

// Scrolls the main area so that the element of `ref` stands whole in its free part when it
// appears, and again whenever `key` changes. A view's tab shown again draws its contents
// anew, so that brings it back into view as well.
export function useBroughtIntoView(ref, key) {
  useLayoutEffect(() => {
    const el = ref.current;
    const area = el?.closest('.main-area');
    if (!area) return;
    const shift = scrollToShow(el.getBoundingClientRect(), freeBand(area), MARGIN);
    if (shift) area.scrollTop += shift;
  }, [key]);
}
