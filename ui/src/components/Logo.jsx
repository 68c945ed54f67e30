import titleBar from '../styles/title-bar.json';

const { logo } = titleBar.brand;

// The product's mark, as the title bar's description draws it (the window draws the same
// shapes before the page's first frame).
export function Logo({ size = logo.size }) {
  const box = `0 0 ${logo.viewBox} ${logo.viewBox}`;
  return (
    <svg class="logo" width={size} height={size} viewBox={box} aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id={logo.gradient.id} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color={logo.gradient.from} />
          <stop offset="1" stop-color={logo.gradient.to} />
        </linearGradient>
      </defs>
      {logo.shapes.map(([Tag, attrs], i) => (
        <Tag key={i} {...attrs} />
      ))}
    </svg>
  );
}
