// The account widget's and the login dialog's texts: the route to the authentication
// server, avatars, titles and the reports of a re-probe.
import { LIBRARY_NAME, NETWORK_LIBRARY, NO_LIBRARY_REPORT, noTrustStoreReport } from './catalog.js';
import { DEFAULT_AUTH_CONFIG } from './community.js';

export function withoutScheme(url) {
  return String(url ?? '').replace(/^https?:\/\//i, '');
}

function withoutTrailingSlashes(url) {
  return String(url ?? '').replace(/\/+$/, '');
}

const fallbackIp = (status) => status?.fallbackIp || DEFAULT_AUTH_CONFIG.fallbackIp;
const proxyAddress = (status) => status?.proxySiteUrl || status?.activeSiteUrl || DEFAULT_AUTH_CONFIG.proxySiteUrl;

// Where avatars come from: the route's site, else the configured one.
export function siteBase(status, config) {
  return withoutTrailingSlashes(status?.activeSiteUrl || config?.siteUrl || DEFAULT_AUTH_CONFIG.siteUrl);
}

export function avatarUrl(base, username) {
  return `${base}/api/avatar/${encodeURIComponent(username ?? '')}?size=64`;
}

export function avatarInitial(username) {
  const name = String(username ?? '');
  return name ? [...name][0].toUpperCase() : '?';
}

// Every route failed for a reason of this computer's (the shell's `lastErrorKind`): the
// server may be fine. The label, and the report of a re-probe.
const LOCAL_FAILURES = {
  'library-missing': {
    label: `Нет библиотеки ${LIBRARY_NAME} — установите ${NETWORK_LIBRARY.package} и перезапустите лаунчер`,
    report: () => NO_LIBRARY_REPORT,
  },
  'trust-store': {
    label: 'Не читается файл сертификатов этого компьютера',
    report: (status) => noTrustStoreReport(status.trustStoreFile),
  },
};
const localFailure = (status) => LOCAL_FAILURES[status.lastErrorKind] ?? null;
// Plain HTTP answered only because every secure route failed on this computer: the
// route is no news to the player, the computer's fault is (the game is not started over
// plain HTTP anyway).
const localFailureOverHttp = (status) => (status.mode === 'direct-ip-http' ? localFailure(status) : null);

// This computer's failure that stops every start, as Play meets it on the route: without
// the network library nothing is sent, and with the certificates unreadable the only
// route is plain HTTP, which never carries the token. Its report, or null (where every
// route failed, the game still goes over HTTPS with its own Java's certificates).
export function startStoppedByComputer(status) {
  if (!status) return null;
  const failure = status.lastErrorKind === 'library-missing' ? LOCAL_FAILURES['library-missing'] : localFailureOverHttp(status);
  return failure ? failure.report(status) : null;
}

// The route as a coloured dot and a text: { dot: "green" | "amber" | "blue" | "red", text }.
export function endpointLabel(status, config) {
  if (!status) return { dot: 'green', text: withoutScheme(config?.siteUrl || DEFAULT_AUTH_CONFIG.siteUrl) };
  switch (status.mode) {
    case 'direct-ip-tls':
      return { dot: 'amber', text: `Резервный IP · ${fallbackIp(status)} (TLS)` };
    case 'direct-ip-http':
      if (localFailureOverHttp(status)) return { dot: 'red', text: localFailure(status).label };
      return { dot: 'amber', text: `Резервный IP · ${fallbackIp(status)} (HTTP)` };
    case 'cloudflare-proxy':
      return { dot: 'blue', text: `${withoutScheme(status.proxySiteUrl || status.activeSiteUrl)} (Cloudflare)` };
    default:
      if (status.lastError) return { dot: 'red', text: localFailure(status)?.label ?? 'Сервер авторизации недоступен' };
      return { dot: 'green', text: `${withoutScheme(status.primarySiteUrl)} (HTTPS)` };
  }
}

// Whether the widget without accounts shows the route: only when it is not the plain one.
export function endpointNeedsNotice(status) {
  return Boolean(status) && (status.mode !== 'domain' || Boolean(status.lastError));
}

export function loginDialogTitle(mode, accountCount, maxAccounts) {
  if (mode === 'add') return `Добавить аккаунт (${accountCount}/${maxAccounts})`;
  if (mode === 'relogin') return 'Повторный вход в аккаунт';
  return 'Авторизация в VexaLauncher';
}

// The route line under the dialog's title: { tone: "info" | "warn" | "neutral", text }.
// Plain HTTP that answered only because this computer failed every secure route is no
// route: the line is the site's own address, as when nothing answered.
export function loginRouteLine(status, config) {
  if (status?.mode === 'cloudflare-proxy') {
    return { tone: 'info', text: `Cloudflare-зеркало: ${withoutScheme(proxyAddress(status))}` };
  }
  if (status?.mode === 'direct-ip-tls' || (status?.mode === 'direct-ip-http' && !localFailureOverHttp(status))) {
    return { tone: 'warn', text: `Резервный IP: ${fallbackIp(status)}` };
  }
  return { tone: 'neutral', text: withoutScheme(status?.primarySiteUrl || config?.siteUrl || DEFAULT_AUTH_CONFIG.siteUrl) };
}

// The toast after a re-probe: { message, tone }.
export function probeReport(status) {
  switch (status.mode) {
    case 'cloudflare-proxy':
      return {
        message: `Используется Cloudflare-зеркало: ${withoutScheme(status.proxySiteUrl || status.activeSiteUrl)}`,
        tone: 'info',
      };
    case 'direct-ip-tls':
    case 'direct-ip-http':
      if (localFailureOverHttp(status)) return { message: localFailure(status).report(status), tone: 'warn' };
      return { message: `Используется резервный IP: ${fallbackIp(status)}`, tone: 'warn' };
    default:
      if (status.lastError) return { message: localFailure(status)?.report(status) ?? status.lastError, tone: 'warn' };
      return { message: `Подключено по домену ${withoutScheme(status.primarySiteUrl)}`, tone: 'ok' };
  }
}

// A failure's text for a toast: its message, else its title.
export function errorText(error) {
  return error?.message || error?.title || '';
}

// A failure as the login dialog shows it: the title, the message (the server's own words
// come after the shell's), and what to do.
export function shownError(error) {
  return { title: error?.title ?? '', message: error?.message ?? '', hint: error?.hint ?? null };
}

export function canAddAccount(authState) {
  return (authState?.accounts?.length ?? 0) < (authState?.maxAccounts ?? 3);
}
