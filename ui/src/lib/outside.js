// Only http and https addresses leave the page.
export function isOutsideAddress(href) {
  try {
    const url = new URL(String(href));
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}
