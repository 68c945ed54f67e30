import { useLayoutEffect, useRef } from 'preact/hooks';

let canvas = null;

function textWidth(font, text) {
  canvas ??= document.createElement('canvas');
  const context = canvas.getContext('2d');
  if (!context) return 0;
  context.font = font;
  return context.measureText(text).width;
}

// A label as wide as the widest of the texts it takes in turn, so the button around it
// keeps its width when the text changes ("Играть", "Запуск игры…", "Игра запущена").
// The page's typeface is there before its first render (main.jsx).
export function StableLabel({ text, options }) {
  const node = useRef(null);
  const all = options.join('\u0000');
  useLayoutEffect(() => {
    const el = node.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const widest = Math.max(...options.map((o) => textWidth(font, o)), textWidth(font, text));
    el.style.minWidth = `${Math.ceil(widest) + 1}px`;
  }, [all, text]);
  return (
    <span ref={node} class="stable-label">
      {text}
    </span>
  );
}
