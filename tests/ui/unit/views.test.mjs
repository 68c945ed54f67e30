// What the console, the servers screen and the accounts area write, without a DOM.
import test from 'node:test';
import assert from 'node:assert/strict';
import { crashCardTitle, crashExcerpt, filterLogs, logsAsText } from '../../../ui/src/lib/console.js';
import { listedServers, serverBadge, serverStatusLine } from '../../../ui/src/lib/servers.js';
import {
  avatarInitial, avatarUrl, endpointLabel, endpointNeedsNotice, loginDialogTitle, loginRouteLine, probeReport, siteBase,
} from '../../../ui/src/lib/accounts.js';

const entry = (level, scope, message) => ({ ts: '2024-05-01T09:00:05.000Z', level, scope, message });
const LOGS = [
  entry('info', 'minecraft', 'Loading world'),
  entry('warn', 'catalog', 'Кэш устарел'),
  entry('error', 'minecraft', 'Crash!'),
  entry('info', 'java', 'Найдена среда'),
  entry('debug', 'launcher', 'tick'),
];

test('console filters and search', () => {
  const messages = (filter, search = '') => filterLogs(LOGS, filter, search).map((e) => e.message);
  assert.deepEqual(messages('all'), LOGS.map((e) => e.message));
  assert.deepEqual(messages('minecraft'), ['Loading world', 'Crash!']);
  assert.deepEqual(messages('launcher'), ['Кэш устарел', 'Найдена среда', 'tick']);
  assert.deepEqual(messages('error'), ['Кэш устарел', 'Crash!']);
  // The scope matches too, case aside.
  assert.deepEqual(messages('all', '  JAVA '), ['Найдена среда']);
  assert.deepEqual(messages('launcher', 'кэш'), ['Кэш устарел']);
});

test('copied console text: the shown lines in order, the level in upper case', () => {
  // ui_unit runs with TZ=Europe/Moscow.
  assert.equal(
    logsAsText(filterLogs(LOGS, 'minecraft', '')),
    '[12:00:05] [INFO/minecraft] Loading world\n[12:00:05] [ERROR/minecraft] Crash!',
  );
});

test('crash cards: the pack name or key, "?" for a missing code, 4,000 characters of the report', () => {
  const packs = [{ key: 'north', name: 'Север' }];
  const record = { packKey: 'north', exitCode: 1, crashReport: 'ж'.repeat(4500), ts: '2024-05-01T09:00:05.000Z' };
  assert.equal(crashCardTitle(record, packs), 'Краш-репорт Север (код 1) · 12:00:05');
  assert.equal(crashCardTitle({ ...record, packKey: 'gone', exitCode: null }, packs), 'Краш-репорт gone (код ?) · 12:00:05');
  assert.equal(crashExcerpt(record).length, 4000);
  assert.equal(crashExcerpt({ ...record, crashReport: null }), null);
});

test('server statuses on the overview and on the servers screen', () => {
  const online = { online: true, playersOnline: 12, playersMax: 100, latencyMs: 48 };
  assert.deepEqual(serverBadge(undefined), { text: 'Проверка…', tone: 'neutral' });
  assert.equal(serverBadge(online).text, '12/100 · 48 мс');
  assert.equal(serverBadge({ online: true, playersOnline: null, latencyMs: null }).text, '?/?');
  assert.equal(serverBadge({ online: false, error: 'x' }).text, 'Офлайн');
  assert.equal(serverStatusLine(undefined).text, 'Не проверен');
  assert.equal(serverStatusLine(online).text, 'Онлайн · 12/100 игроков · 48 мс');
  assert.equal(serverStatusLine({ online: true, latencyMs: null }).text, 'Онлайн · ?/? игроков');
  assert.equal(serverStatusLine({ online: false, error: 'Таймаут' }).text, 'Офлайн (Таймаут)');
  assert.equal(serverStatusLine({ online: false, error: null }).text, 'Офлайн');
});

test('the servers screen lists community servers in catalogue order with their addresses', () => {
  const pack = (key, host, port) => ({ key, server: host ? { name: key, host, port } : null });
  const rows = listedServers([
    pack('a', 'a.vexacraft.example', null),
    pack('b', 'play.other.example', null),
    pack('c', null),
    pack('d', 'd.vexacraft.example', 25570),
    pack('e', 'e.vexacraft.example', 25565),
  ]);
  assert.deepEqual(rows.map((r) => [r.pack.key, r.key, r.address]), [
    ['a', 'a.vexacraft.example:25565', 'a.vexacraft.example'],
    ['d', 'd.vexacraft.example:25570', 'd.vexacraft.example:25570'],
    ['e', 'e.vexacraft.example:25565', 'e.vexacraft.example'],
  ]);
});

const BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
const config = { siteUrl: 'https://vexacraft.example', fallbackIp: '203.0.113.10', proxySiteUrl: 'https://proxy.vexacraft.example' };
const status = (mode, fields = {}) => ({
  mode,
  activeSiteUrl: 'https://vexacraft.example/',
  activeYggdrasilUrl: 'https://vexacraft.example/api/yggdrasil',
  primarySiteUrl: 'https://vexacraft.example',
  fallbackIp: '198.51.100.7',
  proxySiteUrl: 'https://mirror.vexacraft.example',
  lastError: null,
  ...fields,
});

test('the route label, its notice, the dialog line and the re-probe report', () => {
  const cases = [
    [null, { dot: 'green', text: 'vexacraft.example' }, null, 'vexacraft.example'],
    [status('domain'), { dot: 'green', text: 'vexacraft.example (HTTPS)' }, ['Подключено по домену vexacraft.example', 'ok'], 'vexacraft.example'],
    [status('domain', { lastError: 'все пути недоступны' }), { dot: 'red', text: 'Сервер авторизации недоступен' }, ['все пути недоступны', 'warn'], 'vexacraft.example'],
    // A failure of this computer's is named as such: the server may be fine.
    [status('domain', { lastError: 'Нет сетевой библиотеки: …', lastErrorKind: 'library-missing' }),
      { dot: 'red', text: 'Нет библиотеки libcurl — установите libcurl4 и перезапустите лаунчер' },
      ['Нет сетевой библиотеки libcurl: установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его.', 'warn'],
      'vexacraft.example'],
    [status('domain', { lastError: 'Сервер авторизации недоступен (домен: файл …)', lastErrorKind: 'trust-store', trustStoreFile: BUNDLE }),
      { dot: 'red', text: 'Не читается файл сертификатов этого компьютера' },
      [`Файл доверенных сертификатов этого компьютера не читается: переустановите системный пакет ca-certificates или проверьте файл ${BUNDLE}.`, 'warn'],
      'vexacraft.example'],
    [status('domain', { lastError: 'Сервер авторизации недоступен (домен: файл …)', lastErrorKind: 'trust-store', trustStoreFile: null }),
      { dot: 'red', text: 'Не читается файл сертификатов этого компьютера' },
      ['Файл доверенных сертификатов этого компьютера не читается: переустановите системный пакет ca-certificates.', 'warn'],
      'vexacraft.example'],
    // Plain HTTP answered only because the secure routes failed here: the file is named,
    // not a fallback route the game would not take anyway, and the dialog's line is the
    // site's own address as when nothing answered.
    [status('direct-ip-http', { lastError: 'файл …', lastErrorKind: 'trust-store', trustStoreFile: BUNDLE }),
      { dot: 'red', text: 'Не читается файл сертификатов этого компьютера' },
      [`Файл доверенных сертификатов этого компьютера не читается: переустановите системный пакет ca-certificates или проверьте файл ${BUNDLE}.`, 'warn'],
      'vexacraft.example'],
    [status('direct-ip-tls'), { dot: 'amber', text: 'Резервный IP · 198.51.100.7 (TLS)' }, ['Используется резервный IP: 198.51.100.7', 'warn'], 'Резервный IP: 198.51.100.7'],
    [status('direct-ip-http', { fallbackIp: null }), { dot: 'amber', text: 'Резервный IP · 203.0.113.10 (HTTP)' }, ['Используется резервный IP: 203.0.113.10', 'warn'], 'Резервный IP: 203.0.113.10'],
    [status('cloudflare-proxy'), { dot: 'blue', text: 'mirror.vexacraft.example (Cloudflare)' }, ['Используется Cloudflare-зеркало: mirror.vexacraft.example', 'info'], 'Cloudflare-зеркало: mirror.vexacraft.example'],
  ];
  for (const [s, label, report, route] of cases) {
    assert.deepEqual(endpointLabel(s, config), label, s?.mode ?? 'none');
    if (report) assert.deepEqual(Object.values(probeReport(s)), report);
    assert.equal(loginRouteLine(s, config).text, route);
  }
  assert.deepEqual([null, status('domain'), status('domain', { lastError: 'x' }), status('direct-ip-tls')].map(endpointNeedsNotice),
    [false, false, true, true]);
});

test('avatars and dialog titles', () => {
  assert.equal(siteBase(status('domain'), config), 'https://vexacraft.example');
  assert.equal(siteBase(null, { siteUrl: 'https://s.example//' }), 'https://s.example');
  assert.equal(avatarUrl('https://s.example', 'Игрок 1/2'), 'https://s.example/api/avatar/%D0%98%D0%B3%D1%80%D0%BE%D0%BA%201%2F2?size=64');
  assert.deepEqual(['steve', '', 'ёж'].map(avatarInitial), ['S', '?', 'Ё']);
  assert.equal(loginDialogTitle('add', 2, 3), 'Добавить аккаунт (2/3)');
  assert.equal(loginDialogTitle('relogin', 1, 3), 'Повторный вход в аккаунт');
  assert.equal(loginDialogTitle('login', 0, 3), 'Авторизация в VexaLauncher');
});
