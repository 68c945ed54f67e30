// Formatting rules shared by every screen. No DOM here: node's test runner imports it.
import { COMMUNITY_DOMAIN } from './community.js';

const BYTE_UNITS = ['КБ', 'МБ', 'ГБ', 'ТБ'];

export function formatBytes(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '0 Б';
  if (n < 1024) return `${n} Б`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value < 10 ? value.toFixed(1) : value.toFixed(0);
  return `${text} ${BYTE_UNITS[unit]}`;
}

export function formatSpeed(bytesPerSecond) {
  const n = Number(bytesPerSecond);
  if (!Number.isFinite(n) || n <= 0) return '—';
  return `${formatBytes(n)}/с`;
}

export function formatGb(mb) {
  const gb = Number(mb) / 1024;
  const text = Number.isInteger(gb) ? String(gb) : gb.toFixed(1);
  return `${text} ГБ`;
}

export function versionLabel(text) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return '—';
  if (trimmed[0] === 'v' || trimmed[0] === 'V') return trimmed;
  return `v${trimmed}`;
}

export function formatNewsDate(text) {
  const source = String(text ?? '');
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(source);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : source;
}

function parseTime(text) {
  if (text === null || text === undefined || text === '') return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function formatLogTime(ts) {
  const date = parseTime(ts);
  if (!date) return String(ts ?? '');
  return date.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

export function formatDateTime(ts) {
  const date = parseTime(ts);
  if (!date) return String(ts ?? '');
  return date.toLocaleString('ru-RU', {
    day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit',
  });
}

export function formatClockTime(date) {
  return date.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
}

export function requiredJavaForMinecraft(minecraft) {
  const m = /^1\.(\d+)(?:\.(\d+))?/.exec(String(minecraft ?? '').trim());
  if (!m) return 21;
  const minor = Number(m[1]);
  const patch = m[2] === undefined ? 0 : Number(m[2]);
  if (minor <= 16) return 8;
  if (minor < 20 || (minor === 20 && patch <= 4)) return 17;
  return 21;
}

const DEFAULT_MC_PORT = 25565;

export function serverKey(host, port) {
  return `${host}:${port ?? DEFAULT_MC_PORT}`;
}

export function serverAddressLabel(host, port) {
  if (port === null || port === undefined || port === DEFAULT_MC_PORT) return host;
  return `${host}:${port}`;
}

export function isCommunityHost(host, domain = COMMUNITY_DOMAIN) {
  if (!host) return false;
  const cleaned = String(host).trim().replace(/\.+$/, '').toLowerCase();
  const suffix = `.${domain}`;
  return cleaned.length > suffix.length && cleaned.endsWith(suffix);
}
