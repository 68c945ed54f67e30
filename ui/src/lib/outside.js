// Links to the outside world: only http and https addresses leave the page.
export function isOutsideAddress(href) {
  try {
    const url = new URL(String(href));
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

export const NEW_WINDOW_FEATURES = 'noopener,noreferrer';

// Opens an outside address through the shell's opener (the default browser); when there
// is no opener, or it fails, in a new browser window that cannot reach this page.
// `opener(url)` resolves to true once the address was handed to the system.
export async function openOutside(url, { opener, openWindow }) {
  if (!isOutsideAddress(url)) return false;
  let opened = false;
  if (opener) {
    try {
      opened = (await opener(url)) === true;
    } catch {
      opened = false;
    }
  }
  if (!opened) openWindow(url, '_blank', NEW_WINDOW_FEATURES);
  return true;
}
