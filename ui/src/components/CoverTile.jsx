import { coverInitial } from '../lib/frame.js';

export function CoverTile({ pack, size = 44 }) {
  const style = { width: `${size}px`, height: `${size}px` };
  if (pack.coverDataUrl) {
    return (
      <span class="cover-tile" style={style}>
        <img src={pack.coverDataUrl} alt="" draggable={false} />
      </span>
    );
  }
  return (
    <span class="cover-tile cover-fallback" style={style} aria-hidden="true">
      {coverInitial(pack.name)}
    </span>
  );
}
