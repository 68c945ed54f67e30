// What the add-repository dialog says after an attempt whose repository did not load.
import test from 'node:test';
import assert from 'node:assert/strict';
import { addedSourceFailure } from '../../../ui/src/lib/catalog.js';

const saved = (repo) => ({ customRepos: [{ repo, branch: 'main', path: 'ForLauncher/pack.json' }] });
// The shell tells that no answer came by the failure's kind.
const failedWith = (repo, error) => ({
  packs: [],
  sources: [{ repo, branch: 'main', path: 'ForLauncher/pack.json', official: false, packCount: 0, error, errorKind: 'unreachable' }],
});

test('a repository that could not be reached: the dialog names its own button, not the library\'s «Повторить»', () => {
  const cases = [
    ['no name lookup', {
      code: 'offline', title: 'Нет подключения к интернету',
      message: 'Не удалось найти сервер raw.githubusercontent.com. Похоже, нет интернета или не работает DNS.',
      hint: 'Проверьте подключение и нажмите «Повторить».',
    }],
    ['a refused connection', {
      code: 'github-unavailable', title: 'Сервер недоступен',
      message: 'Не удалось подключиться к raw.githubusercontent.com: соединение отклонено',
      hint: 'Проверьте подключение к интернету и повторите попытку.',
    }],
  ];
  for (const [name, error] of cases) {
    const text = addedSourceFailure(saved('me/later'), failedWith('me/later', error));
    assert.deepEqual(text.split('\n'), [
      'Репозиторий me/later сохранён, но сборки из него не загрузились.',
      `${error.title}: ${error.message}`,
      'Проверьте подключение к интернету, VPN или прокси и нажмите «Добавить сборку» ещё раз — или удалите '
        + 'репозиторий в настройках, раздел «Источники сборок GitHub».',
    ], name);
    assert.doesNotMatch(text, /Повторить/, name);
  }
});

// Failures of this computer's own: neither the connection nor the address is to blame.
test('a repository that loaded nothing for a reason of this computer\'s: what to mend there, not the connection or the address', () => {
  const cases = [
    ['the network library is missing: install it and restart', 'library-missing', {
      code: 'library-missing', title: 'Нет сетевой библиотеки',
      message: 'Не удалось открыть библиотеку libcurl.so.4: без неё лаунчер не может обращаться к сети.',
      hint: 'Установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его: библиотека подключается только при запуске.',
    }, 'Установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его — сборки из репозитория '
      + 'загрузятся после перезапуска.', /интернет|VPN|прокси|Повторить/],
    ['the trusted certificates cannot be read: mend that file', 'trust-store', {
      code: 'github-unavailable', title: 'Не читается файл сертификатов',
      message: 'Не удалось подключиться к raw.githubusercontent.com: файл доверенных сертификатов этого компьютера не читается — '
        + 'переустановите системный пакет ca-certificates или проверьте файл /etc/ssl/certs/ca-certificates.crt',
      hint: 'Дело не в подключении к интернету: после переустановки пакета ca-certificates повторите попытку.',
    // The file is named; what to remove is the repository, not that file.
    }, 'Переустановите системный пакет ca-certificates или проверьте файл /etc/ssl/certs/ca-certificates.crt и нажмите '
      + '«Добавить сборку» ещё раз — или удалите репозиторий в настройках, раздел «Источники сборок GitHub».',
    /VPN|прокси|Исправьте адрес|удалите его/],
  ];
  for (const [name, kind, error, advice, wrongWay] of cases) {
    const catalog = { ...failedWith('me/later', error), trustStoreFile: kind === 'trust-store' ? '/etc/ssl/certs/ca-certificates.crt' : null };
    catalog.sources[0].errorKind = kind;
    const text = addedSourceFailure(saved('me/later'), catalog);
    assert.deepEqual(text.split('\n'), [
      'Репозиторий me/later сохранён, но сборки из него не загрузились.',
      `${error.title}: ${error.message}`,
      advice,
    ], name);
    assert.doesNotMatch(text, wrongWay, name);
  }
});
