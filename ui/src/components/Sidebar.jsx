import { DISCORD_URL, TELEGRAM_URL } from '../lib/community.js';
import { isCommunityHost } from '../lib/format.js';
import { libraryStatusLine, libraryVersion, settingsUpdateNote } from '../lib/frame.js';
import { progressPercent } from '../lib/labels.js';
import { catalogPending, packList, selectedPack } from '../lib/state.js';
import { useApp } from './context.js';
import { CoverTile } from './CoverTile.jsx';
import { ProgressBar } from './ProgressBar.jsx';
import { IconChat, IconLink, IconPlus, IconRefresh, IconSend, IconServer, IconSettings, Spinner } from './icons.jsx';
import { Tooltip, TruncatedText } from './Tooltip.jsx';
import { ExternalLink } from './ExternalLink.jsx';
import { AccountWidget } from './AccountWidget.jsx';

function LibraryEntry({ pack, progress, selected, onSelect }) {
  const line = libraryStatusLine(pack, progress);
  const percent = progress ? progressPercent(progress) : null;
  const status = <span class={`entry-status tone-${line.tone}`}>{line.text}</span>;
  return (
    <button
      type="button"
      class={`library-entry${selected ? ' is-selected' : ''}`}
      aria-current={selected ? 'true' : undefined}
      onClick={onSelect}
    >
      <CoverTile pack={pack} size={44} />
      <span class="entry-text">
        <TruncatedText class="entry-name" text={pack.name} />
        <span class="entry-version mono">{libraryVersion(pack)}</span>
        {line.tooltip ? (
          <Tooltip text={line.tooltip} placement="bottom" align="left">
            {status}
          </Tooltip>
        ) : (
          status
        )}
        {progress ? <ProgressBar percent={percent} class="entry-progress" /> : null}
      </span>
    </button>
  );
}

export function Sidebar() {
  const { state, actions } = useApp();
  const packs = packList(state);
  const selected = selectedPack(state);
  const serverCount = packs.filter((p) => p.server && isCommunityHost(p.server.host)).length;
  const updateNote = settingsUpdateNote(state.updateState);

  return (
    <aside class="sidebar">
      <div class="sidebar-header">
        <span class="sidebar-title">Мои сборки ({packs.length})</span>
        <div class="sidebar-header-actions">
          <Tooltip text="Обновить каталог из GitHub" placement="bottom">
            <button
              type="button"
              class="icon-btn"
              aria-label="Обновить каталог"
              disabled={state.catalogLoading}
              onClick={actions.reloadCatalog}
            >
              <IconRefresh size={15} class={state.catalogLoading ? 'spin' : ''} />
            </button>
          </Tooltip>
          <Tooltip text="Добавить сборку по ссылке GitHub" placement="bottom" align="right">
            <button
              type="button"
              class="icon-btn"
              aria-label="Добавить сборку по ссылке GitHub"
              onClick={actions.openAddRepository}
            >
              <IconPlus size={15} />
            </button>
          </Tooltip>
        </div>
      </div>

      <nav class="library" aria-label="Библиотека сборок">
        {packs.length === 0 && catalogPending(state) ? (
          <div class="library-loading">
            <Spinner size={16} />
            <span>Загрузка каталога…</span>
          </div>
        ) : null}
        {packs.map((pack) => (
          <LibraryEntry
            key={pack.key}
            pack={pack}
            progress={state.progressByPack[pack.key]}
            selected={state.view === 'pack' && selected?.key === pack.key}
            onSelect={() => actions.selectPack(pack.key)}
          />
        ))}
        <button type="button" class="library-connect" onClick={actions.openAddRepository}>
          <IconLink size={14} />
          <span>Подключить репозиторий</span>
        </button>
      </nav>

      <div class="sidebar-footer">
        <div class="footer-row">
          <button
            type="button"
            class={`footer-btn footer-grow${state.view === 'servers' ? ' is-active' : ''}`}
            onClick={() => actions.showView('servers')}
          >
            <IconServer size={15} />
            <span>Все серверы</span>
            <span class="footer-count mono">{serverCount}</span>
          </button>
          <Tooltip text="Discord-сервер" placement="top" align="center">
            <ExternalLink href={DISCORD_URL} class="footer-btn footer-icon" ariaLabel="Discord">
              <IconChat size={15} />
            </ExternalLink>
          </Tooltip>
          <Tooltip text="Telegram-канал" placement="top" align="right">
            <ExternalLink href={TELEGRAM_URL} class="footer-btn footer-icon" ariaLabel="Telegram">
              <IconSend size={15} />
            </ExternalLink>
          </Tooltip>
        </div>
        <button
          type="button"
          class={`footer-btn${state.view === 'settings' ? ' is-active' : ''}`}
          onClick={() => actions.showView('settings')}
        >
          <IconSettings size={15} />
          <span>Настройки</span>
          {updateNote ? <span class="footer-update mono">{updateNote}</span> : null}
        </button>
        <AccountWidget />
      </div>
    </aside>
  );
}
