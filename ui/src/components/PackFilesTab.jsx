import { useEffect, useRef, useState } from 'preact/hooks';
import {
  ADDON_CATEGORIES,
  SECTIONS,
  addonSize,
  backupLine,
  categoryCounts,
  packEmptyText,
  sectionAddons,
  sectionTabLabel,
  serverProtectionNote,
  userEmptyText,
} from '../lib/pack_files.js';
import { NOTHING_TO_CHECK } from '../lib/labels.js';
import { isPackBusy } from '../lib/state.js';
import { useApp } from './context.js';
import { IconPlus, IconRefresh, Spinner } from './icons.jsx';
import { IconArchive, IconFolder, IconSearch, IconShield, IconTrash } from './icons_files.jsx';
import { CheckRow } from './settings_parts.jsx';
import { Tooltip } from './Tooltip.jsx';
import '../styles/files.css';

function AddonText({ addon }) {
  const size = addonSize(addon);
  return (
    <div class="addon-text">
      <div class="addon-name">{addon.name}</div>
      <div class="addon-file mono">
        {addon.fileName}
        {size ? ` · ${size}` : ''}
      </div>
    </div>
  );
}

function UserAddonRow({ addon, busy, onToggle, onDelete }) {
  return (
    <li class={`addon-row${addon.enabled ? '' : ' is-disabled'}`}>
      <AddonText addon={addon} />
      <button
        type="button"
        role="switch"
        class="switch"
        aria-checked={addon.enabled ? 'true' : 'false'}
        aria-label={`${addon.enabled ? 'Отключить' : 'Включить'} ${addon.name}`}
        disabled={busy}
        onClick={onToggle}
      >
        <span class="switch-knob" />
      </button>
      <Tooltip text="Удалить файл" placement="top" align="right">
        <button
          type="button"
          class="icon-btn icon-btn-danger"
          aria-label={`Удалить ${addon.name}`}
          disabled={busy}
          onClick={onDelete}
        >
          <IconTrash size={15} />
        </button>
      </Tooltip>
    </li>
  );
}

function PackAddonRow({ addon }) {
  return (
    <li class={`addon-row${addon.enabled ? '' : ' is-disabled'}`}>
      <AddonText addon={addon} />
      <Tooltip text="Обязательный файл из манифеста сборки" placement="top" align="right">
        <span class="addon-badge">
          <IconShield size={13} />
          Из сборки
        </span>
      </Tooltip>
    </li>
  );
}

function PartHead({ title, note }) {
  return (
    <div class="files-part-head">
      <h3>{title}</h3>
      <span>{note}</span>
    </div>
  );
}

function CategorySection({ pack, category, content, busyFile, onToggle, onDelete, search, setSearch, onlyMine, setOnlyMine }) {
  const label = ADDON_CATEGORIES[category].label;
  const { user, pack: fromPack, searching } = sectionAddons(content?.addons, { category, search, onlyMine });
  const protection = category === 'mod' ? serverProtectionNote(pack) : null;
  return (
    <div class="files-section">
      {protection ? (
        <p class="files-note">
          <IconShield size={15} />
          <span>{protection}</span>
        </p>
      ) : null}
      {content && content.instanceExists === false ? (
        <p class="files-note files-note-muted">
          Сборка ещё не установлена на диск. После установки здесь появятся все установленные моды, шейдеры и
          ресурс-паки.
        </p>
      ) : null}
      <div class="files-filter">
        <label class="files-search">
          <IconSearch size={15} />
          <input
            type="search"
            placeholder={`Поиск в разделе «${label}»…`}
            aria-label={`Поиск в разделе «${label}»`}
            value={search}
            onInput={(e) => setSearch(e.currentTarget.value)}
          />
        </label>
        <CheckRow checked={onlyMine} onChange={setOnlyMine}>
          Только добавленные вами
        </CheckRow>
      </div>

      <div class="files-part">
        <PartHead title={`Добавленные вами (${user.length})`} note="Сохраняются при обновлении сборки" />
        {user.length ? (
          <ul class="addon-list">
            {user.map((addon) => (
              <UserAddonRow
                key={addon.fileName}
                addon={addon}
                busy={busyFile === addon.fileName}
                onToggle={() => onToggle(addon)}
                onDelete={() => onDelete(addon)}
              />
            ))}
          </ul>
        ) : (
          <p class="files-empty">{userEmptyText(category, searching)}</p>
        )}
      </div>

      {onlyMine ? null : (
        <div class="files-part">
          <PartHead title={`Основа сборки (${fromPack.length})`} note="Управляется манифестом · защищено" />
          {fromPack.length ? (
            <ul class="addon-list addon-list-scroll">
              {fromPack.map((addon) => (
                <PackAddonRow key={addon.fileName} addon={addon} />
              ))}
            </ul>
          ) : (
            <p class="files-empty">{packEmptyText(category, searching)}</p>
          )}
        </div>
      )}
    </div>
  );
}

// Why the integrity check cannot run now, or null.
function checkBlocked(pack) {
  if (!pack.installedVersion) return NOTHING_TO_CHECK;
  if (pack.status === 'running') return 'Проверка недоступна, пока идёт игра.';
  return null;
}

function IntegritySection({ pack, content, actions }) {
  const busy = isPackBusy(pack);
  // The spinner means a check or an update is under way, not merely that it cannot start.
  const working = busy && pack.status !== 'running';
  const blocked = checkBlocked(pack);
  const installed = Boolean(pack.installedVersion);
  const backups = content?.backups ?? [];
  return (
    <div class="files-section">
      <div class="files-block">
        <div class="files-block-text">
          <h3>Целостность файлов и резервные копии</h3>
          <p>
            Управляемые файлы отслеживаются в .vexalauncher/state.json. Ваши моды, шейдеры и сохранения при проверке
            не удаляются.
          </p>
        </div>
        <button
          type="button"
          class="btn btn-primary"
          disabled={busy || Boolean(blocked)}
          onClick={() => actions.runCheck(pack.key)}
        >
          {working ? <Spinner size={15} /> : <IconShield size={15} />}
          Проверить целостность
        </button>
      </div>
      {blocked ? <p class="files-note files-note-muted">{blocked}</p> : null}
      <div class="files-part">
        <div class="files-part-head files-part-head-actions">
          <h3>Резервные копии (.vexalauncher/backups)</h3>
          <button
            type="button"
            class="btn btn-secondary btn-small"
            disabled={!installed}
            onClick={() => actions.openPackFolder(pack.key, 'backups')}
          >
            <IconFolder size={14} />
            Открыть папку бэкапов
          </button>
        </div>
        {backups.length ? (
          <ul class="addon-list">
            {backups.map((backup) => (
              <li key={backup.name} class="addon-row">
                <IconArchive size={16} class="backup-icon" />
                <div class="addon-text">
                  <div class="addon-name mono">{backup.name}</div>
                  <div class="addon-file">{backupLine(backup)}</div>
                </div>
                <button
                  type="button"
                  class="btn btn-secondary btn-small"
                  onClick={() => actions.openPackFolder(pack.key, 'backups')}
                >
                  Открыть
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p class="files-empty">
            Резервных копий пока нет. Они создаются автоматически при замене изменённых пользователем файлов во время
            обновления сборки.
          </p>
        )}
      </div>
    </div>
  );
}

function FilesTab({ pack }) {
  const { actions } = useApp();
  const [section, setSection] = useState('mod');
  const [search, setSearch] = useState('');
  const [onlyMine, setOnlyMine] = useState(false);
  const [content, setContent] = useState(null);
  const [loading, setLoading] = useState(false);
  const [busyFile, setBusyFile] = useState(null);
  // An answer older than the one shown is dropped: a listing asked for before a switch
  // must not bring back what the switch changed.
  const issued = useRef(0);
  const shown = useRef(0);

  const apply = async (request) => {
    const mine = ++issued.current;
    const next = await request;
    if (next && mine > shown.current) {
      shown.current = mine;
      setContent(next);
    }
    return next;
  };

  const reload = async () => {
    setLoading(true);
    try {
      await apply(actions.listContent(pack.key));
    } finally {
      setLoading(false);
    }
  };

  // After every install, update, check and game start or exit.
  useEffect(() => {
    reload();
  }, [pack.key, pack.installedVersion, pack.status]);

  const withBusy = async (addon, run) => {
    setBusyFile(addon.fileName);
    try {
      await apply(run(pack.key, addon));
    } finally {
      setBusyFile(null);
    }
  };

  const counts = categoryCounts(content?.addons);
  const category = section === 'integrity' ? null : section;
  // Folders and imports wait for the installation, which creates the instance.
  const installed = Boolean(pack.installedVersion);

  return (
    <div class="files-tab">
      <div class="files-toolbar">
        <div class="files-sections" role="tablist" aria-label="Категории файлов сборки">
          {SECTIONS.map((s) => (
            <button
              key={s}
              type="button"
              role="tab"
              aria-selected={section === s ? 'true' : 'false'}
              class={`files-section-tab${section === s ? ' is-on' : ''}`}
              onClick={() => setSection(s)}
            >
              {sectionTabLabel(s, counts)}
            </button>
          ))}
        </div>
        <div class="files-toolbar-actions">
          <Tooltip text="Перечитать папку сборки" placement="top">
            <button
              type="button"
              class="icon-btn"
              aria-label="Перечитать папку сборки"
              disabled={loading}
              onClick={reload}
            >
              <IconRefresh size={15} class={loading ? 'spin' : ''} />
            </button>
          </Tooltip>
          {category ? (
            <>
              <button
                type="button"
                class="btn btn-secondary btn-small"
                disabled={!installed}
                onClick={() => actions.openPackFolder(pack.key, ADDON_CATEGORIES[category].folder)}
              >
                <IconFolder size={14} />
                Папка
              </button>
              <button
                type="button"
                class="btn btn-primary btn-small"
                disabled={!installed}
                onClick={() => apply(actions.importAddons(pack.key, category))}
              >
                <IconPlus size={14} />
                {ADDON_CATEGORIES[category].addButton}
              </button>
            </>
          ) : null}
        </div>
      </div>
      <div key={section} class="files-section-enter">
        {category ? (
          <CategorySection
            pack={pack}
            category={category}
            content={content}
            busyFile={busyFile}
            onToggle={(addon) => withBusy(addon, actions.toggleAddon)}
            onDelete={(addon) => withBusy(addon, actions.deleteAddon)}
            search={search}
            setSearch={setSearch}
            onlyMine={onlyMine}
            setOnlyMine={setOnlyMine}
          />
        ) : (
          <IntegritySection pack={pack} content={content} actions={actions} />
        )}
      </div>
    </div>
  );
}

// The pack's "Файлы и моды" tab. Another pack starts it afresh: first section, no
// search, the only-mine filter off, its content loaded anew.
export function PackFilesTab({ pack }) {
  return <FilesTab key={pack.key} pack={pack} />;
}
