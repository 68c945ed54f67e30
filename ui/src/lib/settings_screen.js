// The settings screen's decisions and operations. No DOM here: node's test runner
// imports it, and the screen's components only lay out what these answer.
import { formatBytes, formatGb, formatSpeed } from './format.js';
import { updateDownloadPercent } from './frame.js';
import { unwrapResult } from './result.js';

export const MIN_MEMORY_MB = 2048;
export const MEMORY_STEP_MB = 512;

// The default memory shown while none is stored: half the machine, between 4 and 8 GiB.
export function defaultMemoryShown(settings, machineMb) {
  if (settings?.defaultMemoryMb !== null && settings?.defaultMemoryMb !== undefined) return settings.defaultMemoryMb;
  const half = Math.floor((machineMb * 0.5) / MEMORY_STEP_MB) * MEMORY_STEP_MB;
  return Math.min(8192, Math.max(4096, half));
}

export const JVM_PRESETS = Object.freeze([
  {
    label: '+ UTF-8',
    args: '-Dfile.encoding=UTF-8',
    tooltip: 'Принудительная кодировка UTF-8 для консоли и модов',
  },
  {
    label: '+ ZGC (Java 21+)',
    args: '-XX:+UseZGC -XX:+ZGenerational',
    tooltip: 'Поколенческий ZGC (для Minecraft 1.20.5+ на Java 21)',
  },
  {
    label: '+ Таймаут Forge',
    args: '-Dfml.readTimeout=120',
    tooltip: 'Увеличивает таймаут сетевого чтения Forge/FML при входе на тяжёлые серверы',
  },
]);

const words = (text) => String(text ?? '').trim().split(/\s+/).filter(Boolean);

// A preset's arguments appended to the field, each only when it is not there yet.
export function mergeJvmArgs(field, args) {
  const merged = words(field);
  for (const word of words(args)) if (!merged.includes(word)) merged.push(word);
  return merged.join(' ');
}

// The refusal of a field's last save while the field still holds a value that is not the
// stored one: a toast fades, the unsaved value stays.
export function unsavedRefusal(refusal, field, stored) {
  return refusal && field !== stored ? refusal : null;
}

export const RESOLUTION_PRESETS = Object.freeze([
  { width: 1280, height: 720 },
  { width: 1600, height: 900 },
  { width: 1920, height: 1080 },
]);

const MAX_U32 = 4294967295;

// A size field as the number sent. The page does not clamp: a value outside the shell's
// limits comes back as its refusal. Text that is not a whole number is sent as 0, so the
// shell's own refusal names the range instead of the call being rejected unread.
export function resolutionNumber(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^\d+$/.test(trimmed)) return 0;
  return Math.min(MAX_U32, Number(trimmed));
}

export const THEME_CHOICES = Object.freeze([
  { value: 'dark', label: 'Тёмная' },
  { value: 'light', label: 'Светлая' },
  { value: 'system', label: 'Системная' },
]);

export function themeHeading(systemTheme) {
  return `Тема оформления (системная: ${systemTheme === 'light' ? 'светлая' : 'тёмная'})`;
}

export const AFTER_LAUNCH_CHOICES = Object.freeze([
  { value: 'keep', label: 'Оставлять окно лаунчера открытым' },
  { value: 'minimize', label: 'Сворачивать в панель задач' },
  { value: 'hide', label: 'Скрывать до выхода из игры' },
  { value: 'close', label: 'Закрывать лаунчер' },
]);

export function resizableToast(on) {
  return on ? 'Изменение размера окна лаунчера включено' : 'Размер окна зафиксирован (1240×800)';
}

// The shell's words for this build's copies (`AppInfo.installModeLabels`), else the
// built-in ones.
export function installModeLabel(mode, labels = null) {
  const known = mode === 'portable' || mode === 'installer' ? mode : 'manual';
  if (labels?.[known]) return labels[known];
  if (known === 'portable') return 'Portable (.exe)';
  if (known === 'installer') return 'Установленный (NSIS)';
  return 'Ручной / Dev';
}

const FALLBACK_VERSION = '0.4.0';
const BUSY_UPDATE_PHASES = new Set(['checking', 'downloading', 'installing']);

// What the self-update card shows for the stored update state.
export function updateCardModel(update, appInfo) {
  const phase = update?.phase ?? null;
  const current = update?.currentVersion || appInfo?.version || FALLBACK_VERSION;
  const latest = update?.latestVersion ?? '';
  const model = {
    versionLine: `v${current} · ${installModeLabel(update?.installMode, appInfo?.installModeLabels)}`,
    checkLabel: phase === 'checking' ? 'Проверка…' : phase === 'installing' ? 'Установка…' : 'Проверить и обновить',
    checkSpinning: phase === 'checking' || phase === 'installing',
    checkDisabled: BUSY_UPDATE_PHASES.has(phase),
    note: null,
    release: null,
    downloading: null,
    error: null,
  };
  if (phase === 'up-to-date') {
    model.note = update.latestVersion
      ? `Установлена актуальная версия лаунчера (v${update.latestVersion}).`
      : 'Новых релизов пока нет.';
  } else if (phase === 'available' || phase === 'downloaded') {
    const asset = update.asset ?? null;
    let action = null;
    let downloadedNote = null;
    if (phase === 'available' && asset) {
      action = update.canAutoInstall
        ? { kind: 'download', label: `Обновить до v${latest}` }
        : { kind: 'download', label: `Скачать v${latest}` };
    } else if (phase === 'downloaded') {
      if (update.canAutoInstall) action = { kind: 'install', label: 'Установить и перезапустить' };
      else downloadedNote = `Скачано: ${update.downloadedPath ?? ''}`;
    }
    model.release = {
      title: `Доступна версия v${latest}${update.releaseName ? ` · ${update.releaseName}` : ''}`,
      asset: asset ? { name: asset.name, size: formatBytes(asset.size) } : null,
      notes: update.releaseNotes || null,
      action,
      downloadedNote,
    };
  } else if (phase === 'installing') {
    model.note = `Устанавливается обновление v${latest} — лаунчер сейчас перезапустится…`;
  } else if (phase === 'downloading') {
    const percent = updateDownloadPercent(update);
    model.downloading = {
      percent,
      text:
        `Загрузка v${latest}: ${percent}% · ${formatBytes(update.progressBytesDone)} / ` +
        `${formatBytes(update.progressBytesTotal)} · ${formatSpeed(update.progressSpeed)}`,
    };
  } else if (phase === 'error') {
    model.error = update.error || null;
  }
  return model;
}

export function javaRowLabel(java) {
  return `Java ${java.majorVersion} (${java.version} · ${java.managed ? 'VexaLauncher' : 'Системная'})`;
}

// The screen's operations. Each change runs through one wrapper: its success text (when
// it has one) as an "ok" toast, its failure's text as a "warn" toast. Unwrapped answers
// fail with "{title}: {message}".
export function createSettingsActions({ vexa, store, actions }) {
  const { get, set } = store;

  // {ok, value} or {ok: false, message}, the toast shown either way.
  const attempt = async (work, success = null) => {
    let value;
    try {
      value = await work();
    } catch (err) {
      const message = err?.message ?? String(err);
      actions.showToast(message, 'warn');
      return { ok: false, message };
    }
    const text = typeof success === 'function' ? success(value) : success;
    if (text) actions.showToast(text, 'ok');
    return { ok: true, value };
  };
  const change = async (work, success = null) => (await attempt(work, success)).value;
  const save = (patch, success = null) => change(() => actions.saveSettings(patch), success);

  const ops = {};

  ops.settingsChange = save;

  ops.setResizableWindow = (on) => save({ resizableWindow: on }, resizableToast(on));

  ops.saveDefaultMemory = (mb, announce) =>
    save({ defaultMemoryMb: mb }, announce ? `ОЗУ по умолчанию: ${formatGb(mb)}` : null);

  // The size fields with the full-screen flag stored when the change's turn comes.
  ops.saveResolution = (width, height, success = null) =>
    save(
      (settings) =>
        settings && {
          resolution: { width: resolutionNumber(width), height: resolutionNumber(height), fullscreen: settings.resolution.fullscreen },
        },
      success,
    );

  ops.setFullscreen = (fullscreen) =>
    save(
      (settings) =>
        settings && {
          resolution: { width: settings.resolution.width, height: settings.resolution.height, fullscreen },
        },
    );

  ops.pickInstallDir = () =>
    change(async () => {
      const chosen = unwrapResult(await vexa.pickDirectory(get().settings?.installDir ?? null));
      if (chosen) await actions.saveSettings({ installDir: chosen });
    });

  ops.resetInstallDir = (defaultDir) => save({ installDir: defaultDir }, 'Папка сброшена по умолчанию');

  // Answers the refusal's text, or null once saved: the field keeps it beside itself.
  ops.saveJvmArgs = async (text) => {
    const patch = { extraJvmArgs: String(text ?? '').trim() };
    const outcome = await attempt(() => actions.saveSettings(patch), 'JVM-аргументы сохранены');
    return outcome.ok ? null : outcome.message;
  };

  ops.findJava = () => change(() => actions.refreshJavaList(), 'Список Java обновлён');

  // A chosen executable, or null; a failed dialog is not reported.
  ops.browseJava = async () => {
    const result = await vexa.pickJavaExecutable();
    return result?.ok && result.value ? result.value : null;
  };

  // An empty field switches to the automatic choice. The empty text is sent, not null:
  // null in a patch leaves the stored path as it is.
  ops.checkJava = (field) => {
    const path = String(field ?? '').trim();
    if (!path) return save({ javaPath: '' }, 'Включён автоматический выбор Java');
    return change(
      async () => {
        const java = unwrapResult(await vexa.testJava(path));
        await actions.saveSettings({ javaPath: java.path });
        return java;
      },
      (java) => `Выбрана Java ${java.majorVersion} (${java.version})`,
    );
  };

  ops.chooseJava = (java) => save({ javaPath: java.path }, `Выбрана Java ${java.majorVersion}`);

  ops.saveCatalogUrl = (text) => save({ catalogUrl: text }, 'Адрес каталога обновлён');

  ops.removeRepositoryFromSettings = (repo) =>
    change(() => actions.removeRepository(repo), `Репозиторий ${repo} удалён`);

  ops.exportDiagnostics = () =>
    change(
      async () => unwrapResult(await vexa.exportDiagnostics()),
      (path) => (path ? `Отчёт сохранён: ${path}` : null),
    );

  const storeUpdateState = async (command) => {
    const state = unwrapResult(await command());
    if (state) set({ updateState: state });
  };
  ops.checkLauncherUpdate = () => change(() => storeUpdateState(vexa.checkLauncherUpdate));
  ops.downloadLauncherUpdate = () => change(() => storeUpdateState(vexa.downloadLauncherUpdate));
  ops.installLauncherUpdate = () => change(async () => unwrapResult(await vexa.installLauncherUpdate()));
  ops.openLauncherReleasePage = () => change(async () => unwrapResult(await vexa.openLauncherReleasePage()));
  // Its failure is not shown: the download's own state tells what happened.
  ops.cancelLauncherUpdateDownload = () => void vexa.cancelLauncherUpdateDownload();

  return ops;
}
