import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { NETWORK_LIBRARY, addedSourceFailure, cacheBanner, emptyCatalogNotice, sourceRows } from '../../../ui/src/lib/catalog.js';

const sourceDir = process.env.VEXA_SOURCE_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

const error = (code, title, message, hint = undefined) => ({ code, title, message, ...(hint ? { hint } : {}) });
const OFFLINE = error('offline', 'Нет подключения к интернету', 'Не удалось найти сервер raw.githubusercontent.com.');
const REFUSED = error('github-unavailable', 'Сервер недоступен', 'Не удалось подключиться к raw.githubusercontent.com: Connection refused');
const MISSING = error('github-unavailable', 'Файл не найден', 'Сервер raw.githubusercontent.com ответил «не найдено» (404) для https://x.');
const BROKEN = error('manifest-invalid', 'Ошибка описания сборки', 'Файл https://raw.githubusercontent.com/me/bad/main/ForLauncher/pack.json не соответствует формату pack.json.');
const LIMITED = error('github-unavailable', 'Превышен лимит запросов', 'raw.githubusercontent.com временно ограничил запросы (HTTP 429).');
const FAILING = error('github-unavailable', 'Ошибка сервера', 'raw.githubusercontent.com вернул HTTP 503.');
const text = (e) => `${e.title}: ${e.message}`;
const source = (repo, fields = {}) => ({ repo, branch: 'main', path: 'ForLauncher/pack.json', official: false, packCount: 0, error: null, ...fields });

// The notices of an empty library, by what the failures met.
const NOTICE = {
  library: {
    title: 'Нет сетевой библиотеки libcurl — каталог сборок не загружен',
    text: 'Без библиотеки libcurl нет доступа к сети, а сохранённого списка сборок ещё нет. Установите пакет libcurl4 '
      + 'или переустановите лаунчер, затем перезапустите его: библиотека подключается только при запуске.',
  },
  unreachable: {
    title: 'GitHub недоступен — каталог сборок не загружен',
    text: 'Лаунчер не смог связаться с GitHub, а сохранённого списка сборок ещё нет. Проверьте подключение к интернету, '
      + 'VPN или прокси и нажмите «Повторить».',
  },
  wait: {
    title: 'Каталог сборок не загружен',
    text: 'GitHub временно ограничил число запросов. Подождите несколько минут и нажмите «Повторить».',
  },
  later: {
    title: 'Каталог сборок не загружен',
    text: 'На стороне GitHub сбой: сервер ответил ошибкой. Повторите попытку позже — нажмите «Повторить» через '
      + 'несколько минут.',
  },
  trustStore: {
    title: 'Не читается файл сертификатов — каталог сборок не загружен',
    text: 'Файл доверенных сертификатов этого компьютера не читается, поэтому лаунчер не может проверить GitHub, а '
      + 'сохранённого списка сборок ещё нет. Переустановите системный пакет ca-certificates или проверьте файл '
      + '/etc/ssl/certs/ca-certificates.crt и нажмите «Повторить».',
  },
  trustStoreUnnamed: {
    title: 'Не читается файл сертификатов — каталог сборок не загружен',
    text: 'Файл доверенных сертификатов этого компьютера не читается, поэтому лаунчер не может проверить GitHub, а '
      + 'сохранённого списка сборок ещё нет. Переустановите системный пакет ca-certificates и нажмите «Повторить».',
  },
  unreadable: {
    title: 'Каталог сборок не читается',
    text: 'GitHub отдал файл каталога, но прочитать его не удалось. Проверьте адрес каталога в настройках или нажмите '
      + '«Повторить» позже.',
  },
  address: {
    title: 'Каталог сборок не загружен',
    text: 'Источники сборок ответили ошибкой. Проверьте адрес каталога и подключённые репозитории в настройках и нажмите '
      + '«Повторить».',
  },
};

// The network library's failure as the shell sends it (its kind, and its error's own words).
const NO_LIBRARY = error('library-missing', 'Нет сетевой библиотеки',
  'Не удалось открыть библиотеку libcurl.so.4: без неё лаунчер не может обращаться к сети.',
  'Установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его: библиотека подключается только при запуске.');
// A connection whose certificate this computer could not check: its file of trusted
// authorities cannot be read. The shell names that file beside the failures.
const BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
const NO_TRUST_STORE = error('github-unavailable', 'Не читается файл сертификатов',
  'Не удалось подключиться к raw.githubusercontent.com: файл доверенных сертификатов этого компьютера не читается — '
    + `переустановите системный пакет ca-certificates или проверьте файл ${BUNDLE}`,
  'Дело не в подключении к интернету: после переустановки пакета ca-certificates повторите попытку.');

test('an empty library says why it is empty and what to do, by the kind of failure the shell sends', () => {
  const cases = [
    ['nothing listed, nothing failed', { packs: [], catalogError: null, sources: [] }, null],
    ['the first start without a connection',
      { packs: [], catalogError: text(OFFLINE), catalogErrorCode: 'offline', catalogErrorKind: 'unreachable', sources: [] },
      { notice: 'unreachable', reasons: [text(OFFLINE)] }],
    ['a refused connection to the catalogue and to a saved repository',
      { packs: [], catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable',
        sources: [source('me/mine', { error: REFUSED, errorKind: 'unreachable' })] },
      { notice: 'unreachable', reasons: [text(REFUSED), `me/mine: ${text(REFUSED)}`] }],
    // Without libcurl nothing is sent at all: the library is named, not the connection.
    ['no network library: the catalogue and a saved repository',
      { packs: [], catalogError: text(NO_LIBRARY), catalogErrorCode: 'library-missing', catalogErrorKind: 'library-missing',
        sources: [source('me/mine', { error: NO_LIBRARY, errorKind: 'library-missing' })] },
      { notice: 'library', reasons: [text(NO_LIBRARY), `me/mine: ${text(NO_LIBRARY)}`] }],
    ['no network library, and a failure met before it',
      { packs: [], catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable',
        sources: [source('me/mine', { error: NO_LIBRARY, errorKind: 'library-missing' })] },
      { notice: 'library', reasons: [text(REFUSED), `me/mine: ${text(NO_LIBRARY)}`] }],
    // Not the connection's either: no certificate can be checked on this computer.
    ['an unreadable trust store: the catalogue and a saved repository',
      { packs: [], catalogError: text(NO_TRUST_STORE), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'trust-store',
        sources: [source('me/mine', { error: NO_TRUST_STORE, errorKind: 'trust-store' })], trustStoreFile: BUNDLE },
      { notice: 'trustStore', reasons: [text(NO_TRUST_STORE), `me/mine: ${text(NO_TRUST_STORE)}`] }],
    ['an unreadable trust store beside a refused connection',
      { packs: [], catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable',
        sources: [source('me/mine', { error: NO_TRUST_STORE, errorKind: 'trust-store' })], trustStoreFile: BUNDLE },
      { notice: 'trustStore', reasons: [text(REFUSED), `me/mine: ${text(NO_TRUST_STORE)}`] }],
    ['no network library beside an unreadable trust store',
      { packs: [], catalogError: text(NO_TRUST_STORE), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'trust-store',
        sources: [source('me/mine', { error: NO_LIBRARY, errorKind: 'library-missing' })] },
      { notice: 'library', reasons: [text(NO_TRUST_STORE), `me/mine: ${text(NO_LIBRARY)}`] }],
    // Where the shell could not tell which file, the advice names none.
    ['an unreadable trust store, its file unknown',
      { packs: [], catalogError: text(NO_TRUST_STORE), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'trust-store',
        sources: [], trustStoreFile: null },
      { notice: 'trustStoreUnnamed', reasons: [text(NO_TRUST_STORE)] }],
    ['GitHub answered, the catalogue is missing',
      { packs: [], catalogError: text(MISSING), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'not-found', sources: [] },
      { notice: 'address', reasons: [text(MISSING)] }],
    // A rate limit and a server error are GitHub answering, whatever their texts say.
    ['GitHub limits the requests',
      { packs: [], catalogError: text(LIMITED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'rate-limited',
        sources: [source('me/mine', { error: LIMITED, errorKind: 'rate-limited' })] },
      { notice: 'wait', reasons: [text(LIMITED), `me/mine: ${text(LIMITED)}`] }],
    ['GitHub fails with a server error',
      { packs: [], catalogError: text(FAILING), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'server-error', sources: [] },
      { notice: 'later', reasons: [text(FAILING)] }],
    ['the catalogue out of reach, a saved repository rate-limited',
      { packs: [], catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable',
        sources: [source('me/mine', { error: LIMITED, errorKind: 'rate-limited' })] },
      { notice: 'wait', reasons: [text(REFUSED), `me/mine: ${text(LIMITED)}`] }],
    // Mixed answers: a rate limit first, then a server error, then the addresses.
    ['a rate limit beside a server error and a missing file',
      { packs: [], catalogError: text(FAILING), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'server-error',
        sources: [source('me/gone', { error: MISSING, errorKind: 'not-found' }), source('me/mine', { error: LIMITED, errorKind: 'rate-limited' })] },
      { notice: 'wait', reasons: [text(FAILING), `me/gone: ${text(MISSING)}`, `me/mine: ${text(LIMITED)}`] }],
    ['a server error beside an unreadable repository',
      { packs: [], catalogError: null,
        sources: [source('me/bad', { error: BROKEN, errorKind: 'invalid' }), source('me/mine', { error: FAILING, errorKind: 'server-error' })] },
      { notice: 'later', reasons: [`me/bad: ${text(BROKEN)}`, `me/mine: ${text(FAILING)}`] }],
    ['the catalogue out of reach, a saved repository missing',
      { packs: [], catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable',
        sources: [source('me/gone', { error: MISSING, errorKind: 'not-found' })] },
      { notice: 'address', reasons: [text(REFUSED), `me/gone: ${text(MISSING)}`] }],
    // The kind decides, not the words: "(404)" in an address of a connection that failed.
    ['a refused connection to an address that reads (404)',
      { packs: [], catalogError: null,
        sources: [source('me/mine', { error: { ...REFUSED, message: 'Не удалось подключиться к (404): ошибка сети' }, errorKind: 'unreachable' })] },
      { notice: 'unreachable', reasons: ['me/mine: Сервер недоступен: Не удалось подключиться к (404): ошибка сети'] }],
    ['an unreadable catalogue',
      { packs: [], catalogError: 'Некорректный каталог сборок: x', catalogErrorCode: 'manifest-invalid', catalogErrorKind: 'invalid', sources: [] },
      { notice: 'unreadable', reasons: ['Некорректный каталог сборок: x'] }],
    ['only a saved repository, broken', { packs: [], catalogError: null, sources: [source('me/bad', { error: BROKEN, errorKind: 'invalid' })] },
      { notice: 'address', reasons: [`me/bad: ${text(BROKEN)}`] }],
    // An answer without the sources list still tells through its errors.
    ['an older answer', { packs: [], catalogError: null, errors: [{ repo: 'o/p', message: 'x: y' }] },
      { notice: 'address', reasons: ['o/p: x: y'] }],
  ];
  for (const [name, catalog, want] of cases) {
    const notice = emptyCatalogNotice(catalog);
    if (!want) {
      assert.equal(notice, null, name);
      continue;
    }
    assert.deepEqual(notice, { ...NOTICE[want.notice], reasons: want.reasons }, name);
  }
  assert.equal(emptyCatalogNotice(null), null);
  assert.equal(emptyCatalogNotice({ packs: [{ key: 'k' }], catalogError: text(OFFLINE), sources: [] }), null);
});

// The packs shown come from the cache: the banner says why, and whether the installed packs
// can still be started, by the same kinds as the empty library.
test('the cache banner names what failed and what to do', () => {
  const cached = (fields) => ({ packs: [{ key: 'k' }], fromCache: true, sources: [], ...fields });
  const OFFLINE_CACHE = 'GitHub недоступен — показан кэш. Установленные сборки можно запускать автономно.';
  const cases = [
    ['a live catalogue', { ...cached({}), fromCache: false }, null],
    ['GitHub out of reach', cached({ catalogError: text(REFUSED), catalogErrorKind: 'unreachable' }), OFFLINE_CACHE],
    ['an answer that names no kind', cached({ catalogError: 'x' }), OFFLINE_CACHE],
    // Without the library nothing starts either: installing and restarting is the way.
    ['no network library',
      cached({ catalogError: text(NO_LIBRARY), catalogErrorKind: 'library-missing',
        sources: [source('me/mine', { error: NO_LIBRARY, errorKind: 'library-missing' })] }),
      'Нет сетевой библиотеки libcurl — показан кэш. Без неё установка, обновление и запуск сборок не работают: '
        + 'установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его.'],
    ['no network library, told by a saved repository alone',
      cached({ catalogError: null, sources: [source('me/mine', { error: NO_LIBRARY, errorKind: 'library-missing' })] }),
      'Нет сетевой библиотеки libcurl — показан кэш. Без неё установка, обновление и запуск сборок не работают: '
        + 'установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его.'],
    ['an unreadable trust store',
      cached({ catalogError: text(NO_TRUST_STORE), catalogErrorKind: 'trust-store', trustStoreFile: BUNDLE }),
      'Файл доверенных сертификатов этого компьютера не читается — показан кэш. Переустановите системный пакет '
        + `ca-certificates или проверьте файл ${BUNDLE} и нажмите «Повторить».`],
  ];
  for (const [name, catalog, want] of cases) assert.deepEqual(cacheBanner(catalog), want && { text: want, reasons: [] }, name);
  assert.equal(cacheBanner(null), null);
});

// The official catalogue as the shell answers for it, by cause: no answer came, GitHub
// answered that there is no such file, or the file arrived and could not be read (the
// reader's words stand in: the page passes them on as it got them).
const CATALOG_CAUSES = [
  ['refused', { catalogError: text(REFUSED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'unreachable' }],
  ['404', { catalogError: text(MISSING), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'not-found' }],
  ['cut short', { catalogError: 'Некорректный каталог сборок: строка 2, столбец 68: текст оборвался',
    catalogErrorCode: 'manifest-invalid', catalogErrorKind: 'invalid' }],
  ['wrong type', { catalogError: 'Некорректный каталог сборок: поле «packs»: ожидается список, а не текст',
    catalogErrorCode: 'manifest-invalid', catalogErrorKind: 'invalid' }],
  ['not UTF-8', { catalogError: 'Некорректный каталог сборок: строка 1, столбец 28: не UTF-8',
    catalogErrorCode: 'manifest-invalid', catalogErrorKind: 'invalid' }],
];

// A catalogue that could not be reached keeps the words for that; one GitHub answered for
// says what came back, and an unreadable one says it is unreadable, with the reason, in the
// library and in the settings' list of sources alike.
test('the official catalogue\'s failure is told by its cause, with and without a cache', () => {
  const settings = { catalogUrl: 'https://raw.githubusercontent.com/o/c/main/catalog.json', customRepos: [] };
  const cachedPack = { key: 'k', name: 'Север', source: { repo: 'o/north', branch: 'main', official: true } };
  const UNREADABLE = 'Проверьте адрес каталога в настройках или нажмите «Повторить» позже.';
  const ANSWERED = 'Источники сборок ответили ошибкой. Проверьте адрес каталога и подключённые репозитории в настройках и '
    + 'нажмите «Повторить».';
  const SHOWN_CACHE = 'показан кэш, установленные сборки можно запускать.';
  // Per cause: the empty library's notice, the cache banner, and the row's first word.
  const want = {
    refused: [NOTICE.unreachable, 'GitHub недоступен — показан кэш. Установленные сборки можно запускать автономно.', false,
      'Не загружается'],
    404: [NOTICE.address, `Каталог сборок не загружен — ${SHOWN_CACHE} ${ANSWERED}`, true, 'Не загружается'],
    unreadable: [NOTICE.unreadable, `Каталог сборок не читается — ${SHOWN_CACHE} ${UNREADABLE}`, true, 'Не читается'],
  };
  for (const [cause, answer] of CATALOG_CAUSES) {
    const [notice, banner, bannerReasons, rowWord] = want[cause] ?? want.unreadable;
    const reason = answer.catalogError;
    for (const cache of [false, true]) {
      const name = `${cause}, ${cache ? 'with' : 'without'} a cache`;
      const catalog = { packs: cache ? [cachedPack] : [], fromCache: cache, sources: [], ...answer };
      if (cache) {
        assert.equal(emptyCatalogNotice(catalog), null, name);
        assert.deepEqual(cacheBanner(catalog), { text: banner, reasons: bannerReasons ? [reason] : [] }, name);
      } else {
        assert.deepEqual(emptyCatalogNotice(catalog), { ...notice, reasons: [reason] }, name);
        assert.equal(cacheBanner(catalog), null, name);
      }
      // The catalogue's own row comes first, with its address and the failure; the packs
      // shown from the cache keep theirs.
      const rows = sourceRows(settings, catalog, false);
      assert.deepEqual(rows[0], {
        key: 'catalog', name: 'Официальный каталог', line: settings.catalogUrl, official: true, repo: null,
        status: { tone: 'danger', text: `${rowWord} — ${reason}` },
      }, name);
      assert.deepEqual(rows.slice(1).map((r) => r.name), cache ? ['Север'] : [], name);
    }
  }
  // The offline notice of an answer from the cache is no failure of the catalogue's.
  const notice = { packs: [cachedPack], fromCache: true, sources: [],
    catalogError: 'GitHub недоступен. Показаны сохранённые сборки — установленные сборки доступны для запуска в офлайн-режиме.' };
  assert.deepEqual(sourceRows(settings, notice, false).map((r) => r.key), ['pack:k']);
});

// A catalogue whose cure is not the connection's says what helps: a catalogue newer than
// this launcher (update the launcher), an address refused before anything was sent, and an
// answer too large to be a catalogue (another address). None of them says that GitHub
// gave the file. Each in the empty library, the cache banner and the catalogue's row.
test('a catalogue newer than the launcher, a refused address and an answer too large each say what helps', () => {
  const settings = { catalogUrl: 'https://example.com/catalog.json', customRepos: [] };
  const cachedPack = { key: 'k', name: 'Север', source: { repo: 'o/north', branch: 'main', official: true } };
  const SHOWN_CACHE = 'показан кэш, установленные сборки можно запускать.';
  const UPDATE = 'Обновите лаунчер: в настройках, раздел «Обновление VexaLauncher», нажмите «Проверить и обновить».';
  const ADDRESS = 'Укажите в настройках адрес файла catalog.json на GitHub и нажмите «Сохранить» — каталог загрузится заново.';
  const cases = [
    ['newer-format', 'Неподдерживаемая версия catalog.json.', {
      title: 'Каталог сборок новее этого лаунчера',
      text: `Каталог записан в более новом формате, чем читает эта версия лаунчера. ${UPDATE}`,
      banner: `Каталог сборок новее этого лаунчера — ${SHOWN_CACHE} ${UPDATE}`,
      row: 'Нужна новая версия лаунчера',
    }],
    ['refused', 'Запрещённый адрес загрузки: Адрес https://example.com/catalog.json не входит в список разрешённых.', {
      title: 'Адрес каталога не разрешён — каталог сборок не загружен',
      text: `Лаунчер загружает файлы только с разрешённых адресов GitHub, поэтому запрос по этому адресу не отправлялся. ${ADDRESS}`,
      banner: `Адрес каталога не разрешён — ${SHOWN_CACHE} ${ADDRESS}`,
      row: 'Адрес не разрешён',
    }],
    ['too-large', 'Слишком большой ответ: Ответ сервера превышает 8388608 байт.', {
      title: 'Ответ слишком большой — каталог сборок не загружен',
      text: 'По адресу каталога пришёл ответ, слишком большой для каталога сборок: похоже, адрес ведёт не на файл '
        + `catalog.json. ${ADDRESS}`,
      banner: `Ответ по адресу каталога слишком большой для каталога — ${SHOWN_CACHE} ${ADDRESS}`,
      row: 'Не загружается',
    }],
  ];
  for (const [kind, reason, want] of cases) {
    const answer = { catalogError: reason, catalogErrorCode: 'manifest-invalid', catalogErrorKind: kind };
    // A saved repository that failed too does not change what the catalogue's failure says.
    const sources = [source('me/gone', { error: MISSING, errorKind: 'not-found' })];
    const empty = { packs: [], fromCache: false, sources, ...answer };
    assert.deepEqual(emptyCatalogNotice(empty), { title: want.title, text: want.text, reasons: [reason, `me/gone: ${text(MISSING)}`] }, kind);
    const cached = { packs: [cachedPack], fromCache: true, sources: [], ...answer };
    assert.deepEqual(cacheBanner(cached), { text: want.banner, reasons: [reason] }, kind);
    for (const catalog of [empty, cached]) {
      assert.deepEqual(sourceRows(settings, catalog, false)[0].status, { tone: 'danger', text: `${want.row} — ${reason}` }, kind);
    }
    for (const said of [want.text, want.banner]) assert.doesNotMatch(said, /GitHub отдал|не читается/, kind);
  }
});

// An official pack whose description is broken is listed among the sources with why, as a
// saved repository is; it has no remove button (the official catalogue lists it).
test('an official pack that failed to load is listed with its failure', () => {
  const catalog = {
    packs: [{ key: 'c', name: 'Ц', source: { repo: 'Drevik23/c', branch: 'main', official: true } }],
    sources: [
      source('Drevik23/c', { official: true, packCount: 1 }),
      source('Drevik23/broken', { official: true, error: BROKEN, errorKind: 'invalid' }),
      source('me/gone', { error: MISSING }),
    ],
  };
  const settings = { customRepos: [{ repo: 'me/gone', branch: 'main', path: 'ForLauncher/pack.json' }] };
  const rows = sourceRows(settings, catalog, false);
  assert.deepEqual(rows.map((r) => [r.name, r.line, r.official, r.status?.text ?? null]), [
    ['Ц', 'Drevik23/c · ветка main · Официальный каталог', true, null],
    ['Drevik23/broken', 'Drevik23/broken · ветка main · Официальный каталог', true, `Не загружается — ${text(BROKEN)}`],
    ['me/gone', 'me/gone · ветка main · Пользовательский', false, `Не загружается — ${text(MISSING)}`],
  ]);
  assert.equal(rows[1].status.tone, 'danger');
  assert.equal(new Set(rows.map((r) => r.key)).size, rows.length);
});

// Where GitHub said when its rate limit ends, the shell passes the time on; the hint then
// says until when, in the player's local time.
test('a rate limit whose end GitHub told says until when, by the latest end still ahead', () => {
  const NOW = new Date(2027, 0, 15, 14, 0).getTime();
  const at = (hours, minutes, seconds = 0, day = 15) => new Date(2027, 0, day, hours, minutes, seconds).toISOString();
  const limited = (catalogEnd, ...sourceEnds) => ({
    packs: [], catalogError: text(LIMITED), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'rate-limited',
    catalogErrorRetryAt: catalogEnd,
    sources: sourceEnds.map((end, i) => source(`me/r${i}`, { error: LIMITED, errorKind: 'rate-limited', errorRetryAt: end })),
  });
  const until = (when) => `GitHub временно ограничил число запросов. Лимит снимется ${when} — подождите до этого времени и нажмите «Повторить».`;
  const cases = [
    ['the catalogue says when', limited(at(14, 35)), until('около\u00a014:35')],
    ['the latest of several ends', limited(at(14, 35), at(14, 50), at(14, 10)), until('около\u00a014:50')],
    ['only a saved repository says when', limited(null, at(15, 5)), until('около\u00a015:05')],
    // Pressing at the time told must not be early.
    ['part of a minute counts as the whole', limited(at(14, 35, 20)), until('около\u00a014:36')],
    ['an end after midnight', limited(at(0, 20, 0, 16)), until('завтра около\u00a000:20'), new Date(2027, 0, 15, 23, 50).getTime()],
    ['an end a day away', limited(at(14, 0, 0, 16)), until('завтра около\u00a014:00')],
    ['a past end beside one ahead', limited(at(13, 0), at(14, 20)), until('около\u00a014:20')],
    ['a server error beside a rate limit that says when',
      { packs: [], catalogError: text(FAILING), catalogErrorCode: 'github-unavailable', catalogErrorKind: 'server-error',
        catalogErrorRetryAt: null, sources: [source('me/mine', { error: LIMITED, errorKind: 'rate-limited', errorRetryAt: at(14, 40) })] },
      until('около\u00a014:40')],
    // Nothing to tell: the hint stays as without an end.
    ['nothing said', limited(null, null), NOTICE.wait.text],
    ['an answer without the member', { ...limited(null), catalogErrorRetryAt: undefined }, NOTICE.wait.text],
    ['an end already past', limited(at(13, 50)), NOTICE.wait.text],
    ['an end right now', limited(at(14, 0)), NOTICE.wait.text],
    ['an end more than a day away', limited(at(14, 1, 0, 16)), NOTICE.wait.text],
    ['an unreadable end', limited('скоро'), NOTICE.wait.text],
    ['an end on a failure that is no rate limit',
      { ...limited(null), sources: [source('me/mine', { error: FAILING, errorKind: 'server-error', errorRetryAt: at(14, 30) })] },
      NOTICE.wait.text],
  ];
  for (const [name, catalog, want, now = NOW] of cases) {
    const notice = emptyCatalogNotice(catalog, now);
    assert.equal(notice?.title, 'Каталог сборок не загружен', name);
    assert.equal(notice.text, want, name);
  }
});

// The shell names the library and its package in src/platform/runtime_libraries.h; the
// page words its notices after the same entry.
test('the page names the network library as the native side lists it', () => {
  const header = readFileSync(join(sourceDir, 'src/platform/runtime_libraries.h'), 'utf8');
  const entry = header.match(/kCurlLibrary\{"([^"]+)", "([^"]+)"\}/);
  assert.ok(entry, 'kCurlLibrary is listed in runtime_libraries.h');
  assert.deepEqual({ ...NETWORK_LIBRARY }, { file: entry[1], package: entry[2] });
});

test('every saved repository gets a row with its state; official packs keep theirs', () => {
  const settings = {
    customRepos: [
      { repo: 'me/packs', branch: 'dev', path: 'ForLauncher/pack.json' },
      { repo: 'me/gone', branch: 'main', path: 'ForLauncher/pack.json' },
      { repo: 'me/empty', branch: 'main', path: 'ForLauncher/pack.json' },
      { repo: 'drevik23/c', branch: 'main', path: 'ForLauncher/pack.json' },
      { repo: 'me/new', branch: 'main', path: 'ForLauncher/pack.json' },
    ],
  };
  const packs = [
    { key: 'c', name: 'Ц', source: { repo: 'Drevik23/c', branch: 'main', official: true } },
    { key: 'a', name: 'А', source: { repo: 'me/packs', branch: 'dev', official: false } },
    { key: 'b', name: 'Б', source: { repo: 'me/packs', branch: 'dev', official: false } },
  ];
  const catalog = {
    packs,
    sources: [
      source('Drevik23/c', { official: true, packCount: 1 }),
      source('me/packs', { branch: 'dev', packCount: 2 }),
      source('me/gone', { error: MISSING }),
      source('me/empty'),
    ],
  };
  const rows = sourceRows(settings, catalog, false);
  assert.deepEqual(rows.map((r) => [r.name, r.line, r.official, r.repo, r.status?.tone ?? null, r.status?.text ?? null]), [
    ['Ц', 'Drevik23/c · ветка main · Официальный каталог', true, 'Drevik23/c', null, null],
    ['А, Б', 'me/packs · ветка dev · Пользовательский', false, 'me/packs', null, null],
    ['me/gone', 'me/gone · ветка main · Пользовательский', false, 'me/gone', 'danger', `Не загружается — ${text(MISSING)}`],
    ['me/empty', 'me/empty · ветка main · Пользовательский', false, 'me/empty', 'warn', 'Сборок в репозитории не найдено'],
    ['drevik23/c', 'drevik23/c · ветка main · Пользовательский', false, 'drevik23/c', 'neutral', 'Уже входит в официальный каталог'],
    ['me/new', 'me/new · ветка main · Пользовательский', false, 'me/new', 'neutral', 'Ещё не загружался — обновите каталог'],
  ]);
  assert.equal(new Set(rows.map((r) => r.key)).size, rows.length);
  // While the catalogue loads, a repository without an outcome is on its way.
  assert.equal(sourceRows(settings, catalog, true).at(-1).status.text, 'Загрузка…');
  assert.deepEqual(sourceRows(null, null, false), []);
});

test('a repository just added is confirmed only when it gave packs', () => {
  const saved = (repo, branch = 'main') => ({ customRepos: [{ repo: 'x/y', branch: 'main', path: 'ForLauncher/pack.json' }, { repo, branch, path: 'ForLauncher/pack.json' }] });
  const loaded = { packs: [], sources: [source('me/ok', { packCount: 1 }), source('me/gone', { error: MISSING }), source('me/empty'), source('Me/Dup', { official: true, packCount: 1 })] };
  assert.equal(addedSourceFailure(saved('me/ok'), loaded), null);
  assert.equal(addedSourceFailure(saved('me/dup'), loaded), null);
  const AFTER = 'Исправьте адрес или ветку и добавьте репозиторий снова — или удалите его в настройках, раздел «Источники сборок GitHub».';
  assert.equal(addedSourceFailure(saved('me/gone'), loaded),
    ['Репозиторий me/gone сохранён, но сборки из него не загрузились.', text(MISSING), AFTER].join('\n'));
  const hinted = { ...loaded, sources: [source('me/gone', { error: { ...MISSING, hint: 'Проверьте адрес репозитория.' } })] };
  assert.equal(addedSourceFailure(saved('me/gone'), hinted),
    ['Репозиторий me/gone сохранён, но сборки из него не загрузились.', text(MISSING), 'Проверьте адрес репозитория.', AFTER].join('\n'));
  assert.match(addedSourceFailure(saved('me/empty'), loaded), /^Репозиторий me\/empty сохранён, но сборок в нём не найдено\./);
  assert.match(addedSourceFailure(saved('me/late'), loaded), /^Репозиторий me\/late сохранён, но каталог не обновился\./);
});
