// Words joined by a hyphen ("ca-certificates", "офлайн-режиме") stay on one line: broken
// after its hyphen, a package's name reads as two words. A span that does not wrap rather
// than a non-breaking hyphen, so that a name copied from the text is still the name.
const JOINED = /[\p{L}\p{N}]+(?:-[\p{L}\p{N}]+)+/gu;

export function Words({ text }) {
  const whole = String(text ?? '');
  const parts = [];
  let last = 0;
  for (const m of whole.matchAll(JOINED)) {
    if (m.index > last) parts.push(whole.slice(last, m.index));
    parts.push(
      <span key={m.index} class="nowrap">
        {m[0]}
      </span>,
    );
    last = m.index + m[0].length;
  }
  if (last < whole.length) parts.push(whole.slice(last));
  return <>{parts}</>;
}
