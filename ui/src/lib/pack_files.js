// The pack's "Файлы и моды" tab: its add-on categories, what a section shows and the
// tab's operations. No DOM here: node's test runner imports it.
import { formatBytes, formatDateTime } from './format.js';

export const ADDON_CATEGORIES = Object.freeze({
  mod: {
    label: 'Моды',
    folder: 'mods',
    addButton: 'Добавить мод (.jar)',
    hint: 'Пользовательских модов пока нет — можно добавить клиентский мод вроде мини-карты через кнопку выше.',
  },
  shader: {
    label: 'Шейдеры',
    folder: 'shaderpacks',
    addButton: 'Добавить шейдер (.zip)',
    hint: 'Шейдеры пока не добавлены. Добавьте архив шейдеров (.zip) с диска или откройте папку.',
  },
  resourcepack: {
    label: 'Ресурс-паки',
    folder: 'resourcepacks',
    addButton: 'Добавить текстуры (.zip)',
    hint: 'Дополнительных ресурс-паков пока нет.',
  },
});

export const SECTIONS = Object.freeze(['mod', 'shader', 'resourcepack', 'integrity']);

export const INTEGRITY_LABEL = 'Целостность и бэкапы';

// Anything that is neither a mod nor a shader pack counts as a resource pack.
function categoryOf(addon) {
  return addon.category === 'mod' || addon.category === 'shader' ? addon.category : 'resourcepack';
}

export function categoryCounts(addons) {
  const counts = { mod: 0, shader: 0, resourcepack: 0 };
  for (const addon of addons ?? []) counts[categoryOf(addon)] += 1;
  return counts;
}

export function sectionTabLabel(section, counts) {
  if (section === 'integrity') return INTEGRITY_LABEL;
  return `${ADDON_CATEGORIES[section].label} (${counts[section]})`;
}

// The add-ons a category section lists, split into the player's and the pack's, each in
// the content's order.
export function sectionAddons(addons, { category, search = '', onlyMine = false }) {
  const needle = String(search).trim().toLowerCase();
  const user = [];
  const pack = [];
  for (const addon of addons ?? []) {
    if (categoryOf(addon) !== category) continue;
    if (onlyMine && addon.source !== 'user') continue;
    if (needle) {
      const name = String(addon.name ?? '').toLowerCase();
      const file = String(addon.fileName ?? '').toLowerCase();
      if (!name.includes(needle) && !file.includes(needle)) continue;
    }
    (addon.source === 'user' ? user : pack).push(addon);
  }
  return { user, pack, searching: needle !== '' };
}

export function userEmptyText(category, searching) {
  return searching ? 'Ничего не найдено среди ваших файлов.' : ADDON_CATEGORIES[category].hint;
}

export function packEmptyText(category, searching) {
  return searching
    ? 'Ничего не найдено в основе сборки.'
    : `В папке сборки нет файлов манифеста для раздела «${ADDON_CATEGORIES[category].label}».`;
}

export function serverProtectionNote(pack) {
  const host = pack?.server?.host;
  if (!host) return null;
  return (
    `Моды из основы сборки защищены от отключения, чтобы вы всегда могли зайти на сервер ${host}. ` +
    'Клиентские дополнения (мини-карта, интерфейс, шейдеры) можно свободно включать и выключать.'
  );
}

// The size shown beside an add-on, only when it is positive.
export function addonSize(addon) {
  return addon.sizeBytes > 0 ? formatBytes(addon.sizeBytes) : null;
}

export function backupLine(backup) {
  const when = backup.modifiedAt ? formatDateTime(backup.modifiedAt) : '—';
  return `${when} · файлов: ${backup.filesCount ?? 0}`;
}

// The tab's commands. Each answers the new content, or null after a failure, which shows
// the error's message as a "warn" toast.
export function createPackFilesActions({ vexa, actions }) {
  const answer = (result) => {
    if (result?.ok) return result.value;
    actions.showToast(result?.error?.message ?? '', 'warn');
    return null;
  };

  return {
    listContent: async (packKey) => answer(await vexa.listPackContent(packKey)),

    toggleAddon: async (packKey, addon) => {
      const content = answer(await vexa.togglePackAddon(packKey, addon.category, addon.fileName));
      if (content) actions.showToast(`${addon.name} ${addon.enabled ? 'отключён' : 'включён'}`, 'info');
      return content;
    },

    deleteAddon: async (packKey, addon) => {
      const content = answer(await vexa.deletePackAddon(packKey, addon.category, addon.fileName));
      if (content) actions.showToast(`Удалён файл «${addon.name}»`, 'info');
      return content;
    },

    // Null also when the dialog was closed without a choice; then nothing is shown.
    importAddons: async (packKey, category) => {
      const content = answer(await vexa.importPackAddon(packKey, category));
      if (content) actions.showToast('Файлы добавлены в сборку', 'ok');
      return content;
    },
  };
}
