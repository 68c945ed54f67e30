import test from 'node:test';
import assert from 'node:assert/strict';
import { toastPlacement } from '../../../ui/src/lib/placement.js';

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
