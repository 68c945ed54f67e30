import test from 'node:test';
import assert from 'node:assert/strict';
import { computePreflight, memoryBarModel, preflightFix, recommendedMemoryFor } from '../../../ui/src/lib/launch.js';
import { NO_LIBRARY_REPORT, noTrustStoreReport } from '../../../ui/src/lib/catalog.js';
import { preflightHeading, preflightJavaRow } from '../../../ui/src/lib/pack.js';

test('recommended memory follows the machine', () => {
  assert.deepEqual([16384, 6144, 3072, 2048].map((m) => recommendedMemoryFor(8192, m)), [8192, 4096, 2048, 2048]);
  assert.equal(recommendedMemoryFor(8192, 10000), 7680);
});

const java = (path, majorVersion, managed = false) => ({ path, version: `${majorVersion}.0.1`, majorVersion, managed });
const settings = (extra = {}) => ({ javaPath: null, defaultMemoryMb: null, packOverrides: {}, ...extra });
const pack = { key: 'p', name: 'Тест', minecraft: '1.20.1', recommendedMemoryMb: 8192 };
const account = { uuid: 'u', username: 'me', expired: false };

test('preflight: automatic Java, enough memory and an account make it ready', () => {
  const pf = computePreflight({ pack, settings: settings(), javaList: [], launchAccount: account, machineMb: 16384 });
  assert.equal(pf.requiredJavaMajor, 17);
  assert.equal(pf.isAutoJava, true);
  assert.equal(pf.javaOk, true);
  assert.equal(pf.activeMemoryMb, 8192);
  assert.equal(pf.memoryOk, true);
  assert.equal(pf.allReady, true);
  assert.equal(computePreflight({ pack, settings: null, javaList: [], launchAccount: null, machineMb: 1 }), null);
  assert.equal(computePreflight({ pack: null, settings: settings(), javaList: [], launchAccount: null, machineMb: 1 }), null);
});

test('preflight: a listed Java of the wrong major fails and the managed runtime is recommended', () => {
  const javaList = [java('/sys/21', 21), java('/sys/17', 17), java('/managed/17', 17, true)];
  const s = settings({ packOverrides: { p: { javaPath: '/sys/21', memoryMb: 4096, extraJvmArgs: null } } });
  const pf = computePreflight({ pack, settings: s, javaList, launchAccount: null, machineMb: 16384 });
  assert.equal(pf.javaOk, false);
  assert.equal(pf.activeJavaMajor, 21);
  assert.equal(pf.recommendedJavaPath, '/managed/17');
  assert.equal(pf.recommendedJavaLabel, 'Java 17 (17.0.1)');
  assert.equal(pf.memoryOk, false);
  assert.equal(pf.profileOk, false);
  assert.equal(pf.allReady, false);

  assert.deepEqual(preflightFix(pf, 'Тест', 'all'), {
    fields: { javaPath: '/managed/17', memoryMb: 8192 }, message: 'Для «Тест» настроены Java 17 и 8 ГБ ОЗУ',
  });
  assert.deepEqual(preflightFix(pf, 'Тест', 'java'), { fields: { javaPath: '/managed/17' }, message: 'Для «Тест» выбрана Java 17' });
  assert.deepEqual(preflightFix({ ...pf, recommendedJavaPath: null }, 'Тест', 'java').fields, { javaPath: null });
  assert.deepEqual(preflightFix(pf, 'Тест', 'memory'), { fields: { memoryMb: 8192 }, message: 'Для «Тест» выделено 8 ГБ ОЗУ' });
});

// The search does not find every Java: a chosen path it did not list is judged by its own
// check (java_test), and a file that is not there is never called suitable. Until the
// answer is in, nothing is ready; a failed check says that the file does not run (not
// which version is needed: no version helps it), then what failed and what to do.
test('preflight: a chosen Java the search did not list is judged by its own check', () => {
  const javaList = [java('/managed/17', 17, true)];
  const path = '/opt/jdk/bin/java';
  const missing = {
    code: 'java', title: 'Файл Java не найден', message: `Исполняемый файл «${path}» не существует.`,
    hint: 'Выберите правильный файл java.exe / java или переключитесь на автоматическую Java.',
  };
  const cannotRun = {
    code: 'java', title: 'Не удалось проверить Java',
    message: `Ошибка запуска «${path}»: у файла нет права на запуск (он не отмечен как исполняемый или лежит на диске, с которого запуск программ запрещён).`,
    hint: 'Разрешите запуск этого файла (chmod +x) или выберите другой файл java — либо переключитесь на автоматическую Java.',
  };
  const ok = (text, chip) => ({ javaOk: true, allReady: true, text, state: 'ok', chip, detail: null });
  const checking = { javaOk: true, allReady: false, text: 'Проверяем выбранную Java… (для MC 1.20.1)', state: 'checking', chip: null, detail: null };
  const off = (text, detail = null) => ({ javaOk: false, allReady: false, text, state: 'off', chip: null, detail });
  const cases = [
    ['listed', [java(path, 17)], {}, ok('Подходит Java 17 (для MC 1.20.1)', 'Java 17')],
    ['not checked yet', javaList, {}, checking],
    ['a file that is not there', javaList, { [path]: { error: missing } },
      off('Выбранная Java не запускается', `${missing.message} ${missing.hint}`)],
    ['a file that cannot run', javaList, { [path]: { error: cannotRun } },
      off('Выбранная Java не запускается', `${cannotRun.message} ${cannotRun.hint}`)],
    ['a file that is no Java', javaList,
      { [path]: { error: { code: 'java', title: 'Не удалось проверить Java', message: `Файл «${path}» не вернул версию Java.` } } },
      off('Выбранная Java не запускается', `Файл «${path}» не вернул версию Java.`)],
    ['a Java of the required major', javaList, { [path]: { java: java(path, 17) } }, ok('Подходит Java 17 (для MC 1.20.1)', 'Java 17')],
    ['a Java of another major', javaList, { [path]: { java: java(path, 21) } },
      off('Для MC 1.20.1 нужна Java 17, сейчас выбрана Java 21')],
    // The check of another path tells nothing about this one.
    ['only another path checked', javaList, { '/other/java': { error: missing } }, checking],
  ];
  for (const [name, list, javaChecks, want] of cases) {
    const pf = computePreflight({
      pack, settings: settings({ javaPath: path }), javaList: list, javaChecks, launchAccount: account, machineMb: 16384,
    });
    const row = preflightJavaRow(pf, pack.minecraft);
    assert.deepEqual({ javaOk: pf.javaOk, allReady: pf.allReady, ...row, chip: pf.allReady ? row.chip : null }, want, name);
  }
  const auto = computePreflight({ pack, settings: settings(), javaList, javaChecks: {}, launchAccount: account, machineMb: 16384 });
  assert.deepEqual(preflightJavaRow(auto, pack.minecraft),
    { text: 'Автоматический выбор Java 17 (для MC 1.20.1)', state: 'ok', chip: 'Java 17 (авто)', detail: null });
});

// What Play meets first, as the route's status tells it: without the network library no
// start goes, nor over a plain-HTTP route when the certificates cannot be read (the token
// is sent only over HTTPS). Where every route failed, the game still goes over HTTPS with
// its own Java's certificates.
test('preflight: a failure of this computer that stops every start is a row of its own, and nothing is ready', () => {
  const cases = [
    ['the route not known yet', null, null],
    ['the domain answers', { mode: 'domain', lastError: null, lastErrorKind: null }, null],
    ['no network library', { mode: 'domain', lastError: 'Нет сетевой библиотеки', lastErrorKind: 'library-missing' }, NO_LIBRARY_REPORT],
    ['certificates unreadable, only plain HTTP answered',
      { mode: 'direct-ip-http', lastError: 'домен: …', lastErrorKind: 'trust-store', trustStoreFile: '/etc/ssl/certs/ca-certificates.crt' },
      noTrustStoreReport('/etc/ssl/certs/ca-certificates.crt')],
    ['certificates unreadable, no route answered',
      { mode: 'domain', lastError: 'Сервер авторизации недоступен (…)', lastErrorKind: 'trust-store' }, null],
    ['the server unreachable', { mode: 'domain', lastError: 'Сервер авторизации недоступен (…)', lastErrorKind: null }, null],
  ];
  for (const [name, endpointStatus, want] of cases) {
    const pf = computePreflight({
      pack, settings: settings(), javaList: [], launchAccount: account, machineMb: 16384, endpointStatus,
    });
    assert.equal(pf.computerFailure, want, name);
    assert.equal(pf.allReady, want === null, name);
  }
});

test('preflight: the panel\'s heading says whether the start would fail, needs a fix or is still being checked', () => {
  const path = '/opt/jdk/bin/java';
  const noLibrary = { mode: 'domain', lastError: 'x', lastErrorKind: 'library-missing' };
  const base = { pack, settings: settings({ javaPath: path }), javaList: [], launchAccount: account, machineMb: 16384 };
  const fix = {
    title: 'Перед запуском «Тест» лучше поправить параметры',
    text: 'Изменения применятся только к этой сборке — остальные сборки не затронутся.',
  };
  const cases = [
    ['this computer stops every start', { ...base, endpointStatus: noLibrary, javaChecks: { [path]: { java: java(path, 21) } } }, {
      title: 'Запуск «Тест» сейчас не сработает',
      text: 'Причина — в этом компьютере: пока она не устранена, не запустится ни одна сборка.',
    }],
    ['the Java is the wrong one', { ...base, javaChecks: { [path]: { java: java(path, 21) } } }, fix],
    ['the Java cannot run', { ...base, javaChecks: { [path]: { error: { code: 'java', title: 'Не удалось проверить Java', message: 'Ошибка запуска «x».' } } } }, {
      title: 'Запуск «Тест» сейчас не сработает',
      text: 'Выбранную Java не удалось запустить — выберите другую или переключитесь на автоматическую Java.',
    }],
    ['no account, Java still checked', { ...base, launchAccount: null }, fix],
    ['only the Java check is out', base, {
      title: 'Проверяем параметры запуска «Тест»…',
      text: 'Лаунчер запускает выбранную Java, чтобы узнать её версию, — это займёт несколько секунд.',
    }],
  ];
  for (const [name, input, want] of cases) assert.deepEqual(preflightHeading(computePreflight(input), 'Тест'), want, name);
});

test('preflight: default memory when nothing is set is bounded by the machine', () => {
  const pf = computePreflight({ pack, settings: settings(), javaList: [], launchAccount: account, machineMb: 6144 });
  assert.equal(pf.activeMemoryMb, 4096);
  assert.equal(pf.recommendedMemoryMb, 4096);
  const fixed = computePreflight({ pack, settings: settings({ defaultMemoryMb: 3072 }), javaList: [], launchAccount: account, machineMb: 6144 });
  assert.equal(fixed.activeMemoryMb, 3072);
  assert.equal(fixed.memoryOk, false);
});

test('memory bar texts', () => {
  const optimal = memoryBarModel({ activeMemoryMb: 8192, recommendedMemoryMb: 8192, systemMemoryMb: 16384 });
  assert.equal(optimal.tone, 'ok');
  assert.equal(optimal.text, 'Оптимально: 50% из 16 ГБ · системе останется 8 ГБ (50%)');
  assert.equal(optimal.side, 'Занято 8 ГБ / 16 ГБ');

  const increase = memoryBarModel({ activeMemoryMb: 4096, recommendedMemoryMb: 8192, systemMemoryMb: 16384 });
  assert.equal(increase.tone, 'warn');
  assert.equal(increase.text, 'После автофикса: 8 ГБ (50% из 16 ГБ) · системе останется 8 ГБ');
  assert.equal(increase.side, 'Сейчас 25% → 50%');
  assert.equal(increase.increaseShare, 25);
  assert.equal(increase.increaseTitle, 'Дополнительные 4 ГБ после автофикса');

  const tooMuch = memoryBarModel({ activeMemoryMb: 14336, systemMemoryMb: 16384 });
  assert.equal(tooMuch.tone, 'danger');
  assert.equal(tooMuch.text, 'Слишком много: системе останется только 2 ГБ');
  assert.equal(tooMuch.targetShare, null);

  // A recommendation above the machine widens the scale; the target still leaves 2 GB.
  const capped = memoryBarModel({ activeMemoryMb: 2048, recommendedMemoryMb: 8192, systemMemoryMb: 4096 });
  assert.equal(capped.scale, 8192);
  assert.equal(capped.text, 'После автофикса: 6 ГБ (75% из 8 ГБ) · системе останется 2 ГБ');
  assert.equal(capped.targetShare, 75);
});
