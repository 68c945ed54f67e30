// Contrast of every text on the rendered page against what lies behind it, computed in
// the page (WCAG 2 relative luminance). Texts over images are left out, and so are
// disabled controls, which the rule exempts, and texts that something else covers.
export const MIN_CONTRAST = 4.5;

export async function lowContrastTexts(page, minimum = MIN_CONTRAST) {
  return page.evaluate((min) => {
    const parse = (text) => {
      const m = /rgba?\(([^)]+)\)/.exec(text);
      if (!m) return null;
      const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const over = (top, bottom) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
    };
    const channel = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const luminance = (c) => 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
    // The colour behind a text, from what is painted under its middle (the element
    // itself, then whatever lies below it), or null when an image or a gradient is part
    // of it.
    const painted = (node) => {
      const style = getComputedStyle(node);
      if (style.backgroundImage !== 'none' || ['IMG', 'VIDEO', 'CANVAS'].includes(node.tagName)) return null;
      return parse(style.backgroundColor) ?? [0, 0, 0, 0];
    };
    const backdrop = (el, textNode) => {
      const range = document.createRange();
      range.selectNodeContents(textNode);
      const box = range.getBoundingClientRect();
      const stack = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      // A text under something else (a dialog's backdrop, an overlay) or out of view is
      // not what the reader sees there.
      if (!stack.length || (stack[0] !== el && !el.contains(stack[0]))) return undefined;
      let below = stack.indexOf(el);
      const chain = below >= 0 ? stack.slice(below) : [];
      if (!chain.length) for (let node = el; node; node = node.parentElement) chain.push(node);
      const layers = [];
      for (const node of chain) {
        const colour = painted(node);
        if (!colour) return null;
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] >= 1) break;
      }
      let result = [255, 255, 255, 1];
      for (const layer of layers.reverse()) result = over(layer, result);
      return result;
    };
    const failures = [];
    for (const el of document.body.querySelectorAll('*')) {
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (!own.length || el.closest('svg, [disabled], [aria-disabled="true"]')) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== 'visible' || el.getClientRects().length === 0) continue;
      let alpha = 1;
      for (let node = el; node; node = node.parentElement) alpha *= Number(getComputedStyle(node).opacity);
      if (alpha === 0) continue;
      const back = backdrop(el, own[0]);
      if (!back) continue;  // covered, or over an image or a gradient
      const text = parse(style.color);
      if (!text) continue;
      const fore = over([text[0], text[1], text[2], text[3] * alpha], back);
      const [hi, lo] = [luminance(fore), luminance(back)].sort((a, b) => b - a);
      const ratio = (hi + 0.05) / (lo + 0.05);
      if (ratio < min) {
        failures.push({
          text: own.map((n) => n.textContent.trim()).join(' ').slice(0, 40),
          ratio: Math.round(ratio * 100) / 100,
          color: style.color,
          cls: el.className && typeof el.className === 'string' ? el.className : el.tagName,
        });
      }
    }
    return failures;
  }, minimum);
}
