// What the page tells about the catalogue's sources: why an empty library is empty, how
// each saved repository fared in the last load, and whether one just added loaded.
import { formatClockTime } from './format.js';

// The network library and the package that installs it, as the native side lists them
// (kCurlLibrary in src/platform/runtime_libraries.h; the unit tests compare the two).
export const NETWORK_LIBRARY = Object.freeze({ file: 'libcurl.so.4', package: 'libcurl4' });

const errorText = (error) => `${error.title}: ${error.message}`;

// The same source as the shell counts it: the repository without regard to case, the
// branch and the path as written.
function sameSource(a, b) {
  return String(a.repo).toLowerCase() === String(b.repo).toLowerCase() && a.branch === b.branch && a.path === b.path;
}

// A failure that means GitHub could not be reached at all, as the shell tells it: no
// answer came. A missing file, a rate limit or a server error are GitHub answering.
// Without the shell's word, only a name that was not found counts.
function unreachable({ kind, code }) {
  return kind ? kind === 'unreachable' : code === 'offline';
}

// Nothing was sent: the network library could not be opened. The shell keeps that answer
// for as long as it runs, so only a restart after installing the library helps.
const libraryMissing = ({ kind }) => kind === 'library-missing';
// No certificate could be checked: this computer's file of trusted authorities cannot be
// read. Neither GitHub nor the connection is at fault.
const trustStoreUnreadable = ({ kind }) => kind === 'trust-store';

export const LIBRARY_NAME = NETWORK_LIBRARY.file.replace(/\.so(\..*)?$/, '');
const INSTALL_AND_RESTART = `Установите пакет ${NETWORK_LIBRARY.package} или переустановите лаунчер, затем перезапустите его`;
const TRUST_STORE_UNREADABLE = 'Файл доверенных сертификатов этого компьютера не читается';
// The file is the one the shell says it could not read; unknown, it goes unnamed.
const mendTrustStore = (file) => `Переустановите системный пакет ca-certificates${file ? ` или проверьте файл ${file}` : ''}`;
const lowerFirst = (text) => text.charAt(0).toLowerCase() + text.slice(1);
// Each of this computer's failures with what to do, in one sentence.
export const NO_LIBRARY_REPORT = `Нет сетевой библиотеки ${LIBRARY_NAME}: ${lowerFirst(INSTALL_AND_RESTART)}.`;
export const noTrustStoreReport = (file) => `${TRUST_STORE_UNREADABLE}: ${lowerFirst(mendTrustStore(file))}.`;

// The official catalogue's own failure, or null. An answer from the cache without a code
// or a kind carries only the offline notice: the catalogue itself loaded (or the shell did
// not say otherwise).
function catalogFailure(catalog) {
  if (!catalog?.catalogError) return null;
  const code = catalog.catalogErrorCode ?? null;
  const kind = catalog.catalogErrorKind ?? null;
  if (catalog.fromCache && !code && !kind) return null;
  return { text: catalog.catalogError, code, kind, retryAt: catalog.catalogErrorRetryAt ?? null };
}

// The catalogue's own failures whose cure is neither the connection nor waiting, by the
// kind the shell sends: what the library's heading, its text, the cache banner's opening and
// the catalogue's row in the settings say. The file arrived but could not be taken (GitHub
// answered, the file is broken); it is of a format newer than this launcher reads (a newer
// launcher reads it); its address is refused, so nothing was sent; or the answer is too large
// to be a catalogue (the address leads elsewhere).
const UPDATE_LAUNCHER = 'Обновите лаунчер: в настройках, раздел «Обновление VexaLauncher», нажмите «Проверить и обновить».';
const ANOTHER_ADDRESS = 'Укажите в настройках адрес файла catalog.json на GitHub и нажмите «Сохранить» — каталог загрузится заново.';
const CATALOG_KINDS = {
  invalid: {
    title: 'Каталог сборок не читается',
    text: 'GitHub отдал файл каталога, но прочитать его не удалось. Проверьте адрес каталога в настройках или нажмите «Повторить» позже.',
    banner: 'Каталог сборок не читается',
    after: 'Проверьте адрес каталога в настройках или нажмите «Повторить» позже.',
    row: 'Не читается',
  },
  'newer-format': {
    title: 'Каталог сборок новее этого лаунчера',
    text: `Каталог записан в более новом формате, чем читает эта версия лаунчера. ${UPDATE_LAUNCHER}`,
    banner: 'Каталог сборок новее этого лаунчера',
    after: UPDATE_LAUNCHER,
    row: 'Нужна новая версия лаунчера',
  },
  refused: {
    title: 'Адрес каталога не разрешён — каталог сборок не загружен',
    text: `Лаунчер загружает файлы только с разрешённых адресов GitHub, поэтому запрос по этому адресу не отправлялся. ${ANOTHER_ADDRESS}`,
    banner: 'Адрес каталога не разрешён',
    after: ANOTHER_ADDRESS,
    row: 'Адрес не разрешён',
  },
  'too-large': {
    title: 'Ответ слишком большой — каталог сборок не загружен',
    text: `По адресу каталога пришёл ответ, слишком большой для каталога сборок: похоже, адрес ведёт не на файл catalog.json. ${ANOTHER_ADDRESS}`,
    banner: 'Ответ по адресу каталога слишком большой для каталога',
    after: ANOTHER_ADDRESS,
    row: 'Не загружается',
  },
};
const catalogKind = (catalog) => CATALOG_KINDS[catalogFailure(catalog)?.kind] ?? null;

function failures(catalog) {
  const out = [];
  const official = catalogFailure(catalog);
  if (official) out.push(official);
  if (Array.isArray(catalog.sources)) {
    for (const s of catalog.sources) {
      if (s.error) {
        const text = `${s.repo}: ${errorText(s.error)}`;
        out.push({ text, code: s.error.code, kind: s.errorKind ?? null, retryAt: s.errorRetryAt ?? null });
      }
    }
  } else {
    for (const e of catalog.errors ?? []) out.push({ text: `${e.repo}: ${e.message}`, code: null, kind: null });
  }
  return out;
}

// What to do after failures that GitHub answered, by the first kind met in this order: a
// rate limit (waiting is the fix, and it may be behind the other failures too), a server
// error, then anything else (a missing or unreadable file: the addresses).
const RATE_LIMITED = 'GitHub временно ограничил число запросов.';
const ANSWERED_HINTS = [
  ['rate-limited', `${RATE_LIMITED} Подождите несколько минут и нажмите «Повторить».`],
  ['server-error', 'На стороне GitHub сбой: сервер ответил ошибкой. Повторите попытку позже — нажмите «Повторить» через несколько минут.'],
];
const CHECK_ADDRESSES =
  'Источники сборок ответили ошибкой. Проверьте адрес каталога и подключённые репозитории в настройках и нажмите «Повторить».';
const SHOWN_CACHE = 'показан кэш, установленные сборки можно запускать.';

const MINUTE_MS = 60 * 1000;
const DAY_MS = 24 * 60 * MINUTE_MS;

// When the rate limits end, where GitHub said so: the latest end among them, rounded up to
// the minute (pressing «Повторить» at the time told is never early). An end already past,
// or more than a day ahead (a clock or an answer gone wrong), tells nothing.
function rateLimitEnd(failed, now) {
  let latest = null;
  for (const f of failed) {
    if (f.kind !== 'rate-limited' || !f.retryAt) continue;
    const end = Date.parse(f.retryAt);
    if (!(end > now && end - now <= DAY_MS)) continue;
    if (latest === null || end > latest) latest = end;
  }
  return latest === null ? null : new Date(Math.ceil(latest / MINUTE_MS) * MINUTE_MS);
}

// The end within a day: today's or tomorrow's time of day, kept on one line with its
// «около».
function untilHint(end, now) {
  const day = end.toDateString() === new Date(now).toDateString() ? '' : 'завтра ';
  return `${RATE_LIMITED} Лимит снимется ${day}около\u00a0${formatClockTime(end)} — подождите до этого времени и нажмите «Повторить».`;
}

function answeredHint(failed, now) {
  const hint = ANSWERED_HINTS.find(([kind]) => failed.some((f) => f.kind === kind));
  if (!hint) return CHECK_ADDRESSES;
  const end = hint[0] === 'rate-limited' ? rateLimitEnd(failed, now) : null;
  return end ? untilHint(end, now) : hint[1];
}

// The empty library's notice {title, text, reasons}, or null when the catalogue is not
// empty or nothing failed (then it is really empty). A missing network library comes
// before everything else: with it, nothing could have been sent. `now`: the time that a
// rate limit's end is told against.
export function emptyCatalogNotice(catalog, now = Date.now()) {
  if (!catalog || catalog.packs?.length) return null;
  const failed = failures(catalog);
  if (!failed.length) return null;
  const reasons = failed.map((f) => f.text);
  if (failed.some(libraryMissing)) {
    return {
      title: `Нет сетевой библиотеки ${LIBRARY_NAME} — каталог сборок не загружен`,
      text: `Без библиотеки ${LIBRARY_NAME} нет доступа к сети, а сохранённого списка сборок ещё нет. ${INSTALL_AND_RESTART}: библиотека подключается только при запуске.`,
      reasons,
    };
  }
  if (failed.some(trustStoreUnreadable)) {
    return {
      title: 'Не читается файл сертификатов — каталог сборок не загружен',
      text: `${TRUST_STORE_UNREADABLE}, поэтому лаунчер не может проверить GitHub, а сохранённого списка сборок ещё нет. ${mendTrustStore(catalog.trustStoreFile)} и нажмите «Повторить».`,
      reasons,
    };
  }
  if (failed.every(unreachable)) {
    return {
      title: 'GitHub недоступен — каталог сборок не загружен',
      text: 'Лаунчер не смог связаться с GitHub, а сохранённого списка сборок ещё нет. Проверьте подключение к интернету, VPN или прокси и нажмите «Повторить».',
      reasons,
    };
  }
  const kind = catalogKind(catalog);
  if (kind) return { title: kind.title, text: kind.text, reasons };
  return { title: 'Каталог сборок не загружен', text: answeredHint(failed, now), reasons };
}

// The banner over packs that come from the cache, or null for a live catalogue: {text,
// reasons}, why the cache is shown and what still works, with the failures' own words
// where GitHub answered. Without the network library nothing starts either. `now`: as for
// the empty library.
export function cacheBanner(catalog, now = Date.now()) {
  if (!catalog?.fromCache) return null;
  const failed = failures(catalog);
  const banner = (text, reasons = []) => ({ text, reasons });
  if (failed.some(libraryMissing)) {
    return banner(`Нет сетевой библиотеки ${LIBRARY_NAME} — показан кэш. Без неё установка, обновление и запуск сборок не работают: ${lowerFirst(INSTALL_AND_RESTART)}.`);
  }
  if (failed.some(trustStoreUnreadable)) {
    return banner(`${TRUST_STORE_UNREADABLE} — показан кэш. ${mendTrustStore(catalog.trustStoreFile)} и нажмите «Повторить».`);
  }
  if (failed.every(unreachable)) return banner('GitHub недоступен — показан кэш. Установленные сборки можно запускать автономно.');
  const reasons = failed.map((f) => f.text);
  const kind = catalogKind(catalog);
  if (kind) return banner(`${kind.banner} — ${SHOWN_CACHE} ${kind.after}`, reasons);
  return banner(`Каталог сборок не загружен — ${SHOWN_CACHE} ${answeredHint(failed, now)}`, reasons);
}

function customLine(repo) {
  return `${repo.repo} · ветка ${repo.branch} · Пользовательский`;
}

// The state of one saved repository after the last load.
function savedRepoRow(repo, catalog, loading, index) {
  const sources = catalog?.sources ?? [];
  const outcome = sources.find((s) => !s.official && sameSource(s, repo));
  const row = { key: `repo:${index}:${repo.repo}`, name: repo.repo, line: customLine(repo), official: false, repo: repo.repo, status: null };
  if (outcome?.error) return { ...row, status: { tone: 'danger', text: `Не загружается — ${errorText(outcome.error)}` } };
  if (outcome && outcome.packCount > 0) {
    const names = (catalog.packs ?? [])
      .filter((p) => !p.source?.official && p.source?.repo === outcome.repo && p.source?.branch === outcome.branch)
      .map((p) => p.name);
    return names.length ? { ...row, name: names.join(', ') } : row;
  }
  if (outcome) return { ...row, status: { tone: 'warn', text: 'Сборок в репозитории не найдено' } };
  if (sources.some((s) => s.official && sameSource(s, repo))) {
    return { ...row, status: { tone: 'neutral', text: 'Уже входит в официальный каталог' } };
  }
  return { ...row, status: { tone: 'neutral', text: loading ? 'Загрузка…' : 'Ещё не загружался — обновите каталог' } };
}

// The official catalogue's row while it fails: its address and why.
function catalogRow(settings, catalog) {
  const failure = catalogFailure(catalog);
  if (!failure) return [];
  const state = catalogKind(catalog)?.row ?? 'Не загружается';
  return [{
    key: 'catalog',
    name: 'Официальный каталог',
    line: String(settings?.catalogUrl ?? '').trim(),
    official: true,
    repo: null,
    status: { tone: 'danger', text: `${state} — ${failure.text}` },
  }];
}

// An official source that gave no pack because it failed (its description broken, its
// repository gone): listed as a saved repository's failure is, without a remove button.
function failedOfficialRows(catalog) {
  return (catalog?.sources ?? [])
    .filter((s) => s.official && s.error)
    .map((s, i) => ({
      key: `official:${i}:${s.repo}`,
      name: s.repo,
      line: `${s.repo} · ветка ${s.branch} · Официальный каталог`,
      official: true,
      repo: s.repo,
      status: { tone: 'danger', text: `Не загружается — ${errorText(s.error)}` },
    }));
}

// The settings' source rows: the official catalogue's while it fails, one per official
// pack, one per official source that failed, then one per saved repository (whatever it
// gave: packs, a failure or nothing), each of those with its state.
export function sourceRows(settings, catalog, loading) {
  const official = (catalog?.packs ?? [])
    .filter((p) => p.source?.official)
    .map((p) => ({
      key: `pack:${p.key}`,
      name: p.name,
      line: `${p.source.repo} · ветка ${p.source.branch} · Официальный каталог`,
      official: true,
      repo: p.source.repo,
      status: null,
    }));
  const saved = (settings?.customRepos ?? []).map((repo, i) => savedRepoRow(repo, catalog, loading, i));
  return [...catalogRow(settings, catalog), ...official, ...failedOfficialRows(catalog), ...saved];
}

const AFTER_FAILURE =
  'Исправьте адрес или ветку и добавьте репозиторий снова — или удалите его в настройках, раздел «Источники сборок GitHub».';
const AFTER_NO_LIBRARY = `${INSTALL_AND_RESTART} — сборки из репозитория загрузятся после перезапуска.`;
// After advice about this computer or its connection, "it" would read as the file or the
// connection: the repository is named.
const OR_REMOVE = 'или удалите репозиторий в настройках, раздел «Источники сборок GitHub».';
const afterNoTrustStore = (file) => `${mendTrustStore(file)} и нажмите «Добавить сборку» ещё раз — ${OR_REMOVE}`;
const AFTER_NO_CONNECTION = `Проверьте подключение к интернету, VPN или прокси и нажмите «Добавить сборку» ещё раз — ${OR_REMOVE}`;

// Why the repository just added (the last saved one) gave no packs, as the add dialog
// shows it; null when it loaded or the official catalogue already lists it.
export function addedSourceFailure(settings, catalog) {
  const added = settings?.customRepos?.at(-1);
  if (!added) return null;
  const sources = catalog?.sources ?? [];
  const outcome = sources.find((s) => !s.official && sameSource(s, added));
  if (outcome?.error) {
    const lines = [`Репозиторий ${added.repo} сохранён, но сборки из него не загрузились.`, errorText(outcome.error)];
    // The shell's hint for a failed connection points at the library's «Повторить»; the
    // dialog's own button repeats the attempt.
    if (libraryMissing({ kind: outcome.errorKind })) return [...lines, AFTER_NO_LIBRARY].join('\n');
    if (trustStoreUnreadable({ kind: outcome.errorKind })) return [...lines, afterNoTrustStore(catalog.trustStoreFile)].join('\n');
    if (unreachable({ kind: outcome.errorKind, code: outcome.error.code })) return [...lines, AFTER_NO_CONNECTION].join('\n');
    if (outcome.error.hint) lines.push(outcome.error.hint);
    return [...lines, AFTER_FAILURE].join('\n');
  }
  if (outcome && outcome.packCount > 0) return null;
  if (outcome) return [`Репозиторий ${added.repo} сохранён, но сборок в нём не найдено.`, AFTER_FAILURE].join('\n');
  if (sources.some((s) => s.official && sameSource(s, added))) return null;
  return [`Репозиторий ${added.repo} сохранён, но каталог не обновился.`, 'Обновите каталог, чтобы загрузить его.'].join('\n');
}
