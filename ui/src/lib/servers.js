// Server statuses as the pack overview and the servers screen write them.
import { isCommunityHost, serverAddressLabel, serverKey } from './format.js';

const count = (n) => (n === null || n === undefined ? '?' : String(n));
const latency = (status) =>
  status.latencyMs === null || status.latencyMs === undefined ? '' : ` · ${status.latencyMs} мс`;

// The overview's badge beside "Сервер сборки": { text, tone }.
export function serverBadge(status) {
  if (!status) return { text: 'Проверка…', tone: 'neutral' };
  if (!status.online) return { text: 'Офлайн', tone: 'danger' };
  return { text: `${count(status.playersOnline)}/${count(status.playersMax)}${latency(status)}`, tone: 'ok' };
}

// The servers screen's status: { text, tone }.
export function serverStatusLine(status) {
  if (!status) return { text: 'Не проверен', tone: 'neutral' };
  if (!status.online) return { text: status.error ? `Офлайн (${status.error})` : 'Офлайн', tone: 'danger' };
  return {
    text: `Онлайн · ${count(status.playersOnline)}/${count(status.playersMax)} игроков${latency(status)}`,
    tone: 'ok',
  };
}

export function hasCommunityServer(pack) {
  return Boolean(pack?.server && isCommunityHost(pack.server.host));
}

// The packs whose server is the community's, in catalogue order, with what a row shows.
export function listedServers(packs) {
  return packs.filter(hasCommunityServer).map((pack) => ({
    pack,
    key: serverKey(pack.server.host, pack.server.port),
    address: serverAddressLabel(pack.server.host, pack.server.port),
  }));
}
