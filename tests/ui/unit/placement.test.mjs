import test from 'node:test';
import assert from 'node:assert/strict';
import { scrollToShow, toastPlacement } from '../../../ui/src/lib/placement.js';

const viewport = { width: 1240, height: 800 };
const insets = { top: 52, right: 16, bottom: 16, left: 280 };
const size = { width: 320, height: 100 };
const box = (left, top, width = 90, height = 34) => ({ left, top, right: left + width, bottom: top + height });

test('toasts keep their corner unless they would cover the control just used', () => {
  const cases = [
    ['no control', null, 'bottom'],
    ['a control elsewhere', box(400, 300), 'bottom'],
    // The pack footer's main button, bottom right.
    ['the footer main button', box(1080, 750), 'top'],
    // A save button near the bottom right of a long form.
    ['a save button low on the right', box(1100, 690), 'top'],
    // Just above the stack: free.
    ['a button just above the stack', box(1100, 640, 90, 40), 'bottom'],
    // A control at the top right ("Обновить все"), while the toasts sit at the bottom.
    ['a header button', box(1100, 60), 'bottom'],
    // Covered both at the bottom and at the top right: the lower left of the main area.
    ['a tall control on the right', box(1000, 40, 200, 760), 'left'],
    // Covered everywhere: the usual corner.
    ['a control across the window', box(0, 0, 1240, 800), 'bottom'],
  ];
  for (const [name, control, want] of cases) assert.equal(toastPlacement(size, viewport, control, insets), want, name);
});

test('a message is scrolled into the free band as little as it takes', () => {
  // The pack screen at 1366×768: the tabs stuck at 40–86, the footer from 705.
  const band = { top: 86, bottom: 705 };
  const at = (top, height = 50) => ({ top, bottom: top + height });
  const cases = [
    ['already whole in view', at(300), 0],
    ['touching the margin is still in view', at(94, 603), 0],
    ['half under the footer: up until it clears the footer and the margin', at(672), 672 + 50 - (705 - 8)],
    ['below the window', at(776), 776 + 50 - (705 - 8)],
    ['under the tabs: down until its top clears them', at(60), 60 - (86 + 8)],
    ['above the area', at(-200), -200 - (86 + 8)],
    ['taller than the band: its top shows', at(500, 800), 500 - (86 + 8)],
  ];
  for (const [name, box, want] of cases) assert.equal(scrollToShow(box, band, 8), want, name);
  assert.equal(scrollToShow(at(700), band), 700 + 50 - 705, 'no margin asked');
});
