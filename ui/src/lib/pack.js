// Decisions of the pack screen, its dialogs and the downloads drawer that need no DOM:
// the main button by status, the footer's version, progress texts, tab labels, the
// conflict dialog's choices and the preflight fix button.
import { formatBytes, formatGb, formatSpeed } from './format.js';
import { progressPercent, stageLabel } from './labels.js';
import { hasOverrides } from './state.js';

// ---- main button ----

const MAIN_BUTTON_LABELS = Object.freeze({
  'not-installed': 'Установить сборку',
  checking: 'Проверка…',
  downloading: 'Загрузка…',
  'update-available': 'Обновить и играть',
  conflict: 'Решить конфликты',
  launching: 'Запуск игры…',
  running: 'Игра запущена',
  error: 'Повторить',
  ready: 'Играть',
});

// Every text the main button takes, so that it keeps one width through them all.
export const MAIN_BUTTON_TEXTS = Object.freeze(Object.values(MAIN_BUTTON_LABELS));

const WAITING = new Set(['checking', 'downloading', 'launching']);

// { label, waiting }: a waiting button is disabled and shows a spinner.
export function mainButton(status) {
  return { label: MAIN_BUTTON_LABELS[status] ?? 'Играть', waiting: WAITING.has(status) };
}

// "v1.0", "v1.0 → v1.1" or, with nothing installed, the catalogue's version.
export function footerVersion(pack) {
  const installed = pack.installedVersion;
  if (!installed) return `v${pack.version}`;
  if (installed === pack.version) return `v${installed}`;
  return `v${installed} → v${pack.version}`;
}

// The error card of a pack: the error of its own last operation, else the one it
// carries; a cancellation the player chose is told in a neutral tone. { error, tone } or
// null.
export function packErrorCard(operationErrors, pack) {
  const error = operationErrors?.[pack.key] ?? pack.lastError ?? null;
  if (!error) return null;
  return { error, tone: error.code === 'cancelled' ? 'neutral' : 'danger' };
}

// Where a conflict dialog opened for a pack leads: play an installed pack, else install it.
export function conflictMode(pack) {
  return pack.installedVersion ? 'play' : 'install';
}

// ---- progress ----

// The byte share in whole percent, else the file share; null when neither total is known.
export function drawerPercent(progress) {
  const bytes = progressPercent(progress);
  if (bytes !== null) return bytes;
  if (!(progress?.filesTotal > 0)) return null;
  return Math.min(100, Math.floor((progress.filesDone / progress.filesTotal) * 100));
}

// "1.5 МБ / 3.0 МБ", "3 / 12 файлов", or null.
export function progressAmount(progress) {
  if (progress.bytesTotal > 0) return `${formatBytes(progress.bytesDone)} / ${formatBytes(progress.bytesTotal)}`;
  if (progress.filesTotal > 0) return `${progress.filesDone} / ${progress.filesTotal} файлов`;
  return null;
}

function percentText(percent, speed) {
  const base = percent === null ? '…' : `${percent}%`;
  return speed > 0 ? `${base} · ${formatSpeed(speed)}` : base;
}

// A label that begins with its stage's words already says the stage ("Загрузка файлов
// (3 / 4)" in the stage "Загрузка файлов"): then only the label is shown.
function stageAndDetail(progress) {
  const stage = stageLabel(progress.stage);
  const label = String(progress.label ?? '').trim();
  if (!label) return { stage, detail: null };
  if (label.toLowerCase().startsWith(stage.toLowerCase())) return { stage: label, detail: null };
  return { stage, detail: label };
}

// The pack screen's strip counts bytes only.
export function progressStrip(progress) {
  const percent = progressPercent(progress);
  const { stage, detail } = stageAndDetail(progress);
  return {
    title: detail ? `${stage} — ${detail}` : stage,
    percent,
    percentText: percentText(percent, progress.speed),
    amount: progressAmount(progress),
    cancellable: Boolean(progress.cancellable),
  };
}

// The drawer falls back to the file counts.
export function drawerProgress(progress) {
  const percent = drawerPercent(progress);
  const { stage, detail } = stageAndDetail(progress);
  return {
    stage,
    percent,
    percentText: percentText(percent, progress.speed),
    label: detail,
    amount: progressAmount(progress),
    cancellable: Boolean(progress.cancellable),
  };
}

// The drawer's "Требуют внимания": packs to update or to settle, except those whose
// operation is running (they show among the active ones).
export function drawerAttentionPacks(packs, progressByPack) {
  return packs.filter((p) => (p.status === 'update-available' || p.status === 'conflict') && !(p.key in progressByPack));
}

// ---- tabs ----

export function packNewsItems(news, packKey) {
  return (news?.items ?? []).filter((item) => item.packKey === packKey);
}

export function packTabLabels(pack, newsCount, override) {
  const conflicts = pack.conflicts?.length ?? 0;
  return {
    overview: 'Обзор',
    news: `Новости (${newsCount})`,
    settings: hasOverrides(override) ? 'Параметры · изм.' : 'Параметры',
    files: conflicts ? `Файлы и моды · конфликт (${conflicts})` : 'Файлы и моды',
  };
}

export const PACK_TABS = Object.freeze(['overview', 'news', 'settings', 'files']);

// A news item's date line: "DD.MM.YYYY · 1.2.0".
export function newsDateLine(item, formatDate) {
  const date = formatDate(item.date);
  return item.packVersion ? `${date} · ${item.packVersion}` : date;
}

// ---- conflict dialog ----

export const CONFLICT_KIND_LABELS = Object.freeze({
  modified: 'Изменён игроком',
  untracked: 'Уже есть на диске (не изменён лаунчером)',
  'obsolete-modified': 'Удалён в новой версии сборки, но изменён игроком',
});

export function replaceChoiceLabel(kind) {
  return kind === 'obsolete-modified' ? 'Удалить с резервной копией' : 'Заменить версией из сборки (с бэкапом)';
}

// Every path starts as "replace"; a choice of "keep" counts only where the conflict allows it.
export function initialResolutions(conflicts) {
  return Object.fromEntries((conflicts ?? []).map((c) => [c.path, 'replace']));
}

export function finalResolutions(conflicts, chosen) {
  return Object.fromEntries(
    (conflicts ?? []).map((c) => [c.path, c.canKeep && chosen?.[c.path] === 'keep' ? 'keep' : 'replace']),
  );
}

// ---- preflight ----

// The Java a fix would pick, as the tooltips name it.
export function fixJavaLabel(preflight) {
  return preflight.recommendedJavaLabel ?? `Java ${preflight.requiredJavaMajor}`;
}

// The launch check's Java row: { text, state: "ok" | "checking" | "off", chip, detail }
// (the chip is the ready line's). A chosen file that failed its check is said not to run,
// with what failed and what to do as the detail: naming the version Minecraft needs
// would send the player after a version when no version of that file helps.
export function preflightJavaRow(preflight, minecraft) {
  const req = preflight.requiredJavaMajor;
  const forMc = `(для MC ${minecraft})`;
  const row = (text, state, chip = `Java ${preflight.activeJavaMajor}`, detail = null) => ({ text, state, chip, detail });
  if (preflight.isAutoJava) return row(`Автоматический выбор Java ${req} ${forMc}`, 'ok', `Java ${req} (авто)`);
  if (preflight.javaChecking) return row(`Проверяем выбранную Java… ${forMc}`, 'checking', null);
  const error = preflight.javaError;
  if (error) {
    const detail = error.hint ? `${error.message} ${error.hint}` : error.message;
    return row('Выбранная Java не запускается', 'off', null, detail);
  }
  if (preflight.javaOk) return row(`Подходит Java ${preflight.activeJavaMajor} ${forMc}`, 'ok');
  return row(`Для MC ${minecraft} нужна Java ${req}, сейчас выбрана Java ${preflight.activeJavaMajor ?? '?'}`, 'off', null);
}

// The launch check's heading { title, text }: a start this computer stops comes first,
// then one the chosen Java stops (the start runs that very file), then what can be fixed;
// with nothing to fix while the chosen Java is still being checked, it says so.
export function preflightHeading(preflight, packName) {
  const wontStart = `Запуск «${packName}» сейчас не сработает`;
  if (preflight.computerFailure) {
    return { title: wontStart, text: 'Причина — в этом компьютере: пока она не устранена, не запустится ни одна сборка.' };
  }
  if (preflight.javaError) {
    return {
      title: wontStart,
      text: 'Выбранную Java не удалось запустить — выберите другую или переключитесь на автоматическую Java.',
    };
  }
  const toFix = !preflight.javaOk || !preflight.memoryOk || !preflight.profileOk;
  if (!toFix && preflight.javaChecking) {
    return {
      title: `Проверяем параметры запуска «${packName}»…`,
      text: 'Лаунчер запускает выбранную Java, чтобы узнать её версию, — это займёт несколько секунд.',
    };
  }
  return {
    title: `Перед запуском «${packName}» лучше поправить параметры`,
    text: 'Изменения применятся только к этой сборке — остальные сборки не затронутся.',
  };
}

// The footer's fix button: { what, label, tooltip } or null.
export function preflightFixButton(preflight, pack, busy) {
  if (!preflight || busy || (preflight.javaOk && preflight.memoryOk)) return null;
  const rec = formatGb(preflight.recommendedMemoryMb);
  const sys = formatGb(preflight.systemMemoryMb);
  if (!preflight.javaOk && !preflight.memoryOk) {
    return {
      what: 'all',
      label: 'Поправить Java и ОЗУ',
      tooltip: `Для MC ${pack.minecraft} выберется ${fixJavaLabel(preflight)}, а память увеличится до ${rec} из ${sys} ОЗУ вашего ПК.`,
    };
  }
  if (!preflight.memoryOk) {
    return {
      what: 'memory',
      label: `Мало ОЗУ · ${rec}`,
      tooltip: `Для «${pack.name}» оптимально ${rec} из ${sys} ОЗУ вашего ПК — с запасом для системы.`,
    };
  }
  return {
    what: 'java',
    label: `Нужна Java ${preflight.requiredJavaMajor} · Исправить`,
    tooltip: `Minecraft ${pack.minecraft} требует Java ${preflight.requiredJavaMajor}. Параметр применится только к «${pack.name}».`,
  };
}

export function installedLabel(pack) {
  return pack.installedVersion ? `Установлена ${pack.installedVersion}` : 'Не установлена';
}
