// The product's mark: a faceted "V" on a rounded emerald tile.
export function Logo({ size = 22 }) {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="vexa-logo-bg" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="#34d399" />
          <stop offset="1" stop-color="#047857" />
        </linearGradient>
      </defs>
      <rect x="1" y="1" width="30" height="30" rx="8" fill="url(#vexa-logo-bg)" />
      <path d="M8 9h4.2L16 19.5 19.8 9H24l-6.2 15h-3.6z" fill="#ecfdf5" />
      <path d="M16 19.5L19.8 9H24l-6.2 15z" fill="#d1fae5" opacity="0.75" />
    </svg>
  );
}
