import { THEME_LABELS, activeOperationCount, dialogOpen, packList, packsNeedingAttention } from '../lib/state.js';
import { titleBarTheme, titleBarUpdateBadge, titleBarVersion } from '../lib/frame.js';
import { useApp } from './context.js';
import { Logo } from './Logo.jsx';
import { StableLabel } from './StableLabel.jsx';
import { Tooltip } from './Tooltip.jsx';
import {
  IconClose, IconDownload, IconMaximize, IconMinimize, IconMonitor, IconMoon, IconSun, IconTerminal, Spinner,
} from './icons.jsx';

const THEME_ICONS = { dark: IconMoon, light: IconSun, system: IconMonitor };

function WindowButton({ label, title, onClick, close = false, children }) {
  return (
    <Tooltip text={title} placement="bottom" align={close ? 'right' : 'center'}>
      <button type="button" class={`win-btn${close ? ' win-close' : ''}`} aria-label={label} onClick={onClick}>
        {children}
      </button>
    </Tooltip>
  );
}

export function TitleBar() {
  const { state, actions } = useApp();
  const version = titleBarVersion(state);
  const badge = titleBarUpdateBadge(state.updateState);
  const active = activeOperationCount(state);
  const downloadsCount = active || packsNeedingAttention(state);
  const hasCrash = Object.keys(state.crashes).length > 0;
  const gameActive = packList(state).some((p) => p.status === 'running' || p.status === 'launching');
  const theme = titleBarTheme(state);
  const ThemeIcon = THEME_ICONS[theme] ?? IconMonitor;
  // Dialogs stay above the drawer and the console, so these wait until the dialog closes.
  const blocked = dialogOpen(state);

  return (
    <header class="titlebar" data-vexa-drag-region="deep">
      <div class="titlebar-brand">
        <Logo size={22} />
        <span class="titlebar-name">VexaLauncher</span>
        {version !== null ? <span class="titlebar-version mono">v{version}</span> : null}
        {badge ? (
          <span class="update-badge">
            <Spinner size={12} />
            {badge}
          </span>
        ) : null}
      </div>
      <div class="titlebar-spacer" />
      <div class="titlebar-actions">
        <Tooltip
          placement="bottom"
          text={blocked ? 'Сначала закройте открытое окно' : 'Открыть выдвижную панель загрузок'}
        >
          <button
            type="button"
            class={`tb-btn${state.drawerOpen ? ' is-active' : ''}`}
            disabled={blocked}
            onClick={actions.toggleDrawer}
          >
            <IconDownload size={15} class={active ? 'spin' : ''} />
            <span>Загрузки</span>
            {downloadsCount > 0 ? <span class="tb-count">({downloadsCount})</span> : null}
          </button>
        </Tooltip>
        <Tooltip placement="bottom" text={blocked ? 'Сначала закройте открытое окно' : 'Открыть выдвижную консоль игры'}>
          <button
            type="button"
            class={`tb-btn${state.consoleOpen ? ' is-active' : ''}${hasCrash ? ' is-danger' : ''}`}
            disabled={blocked}
            onClick={actions.toggleConsole}
          >
            <IconTerminal size={15} />
            <span>Консоль</span>
            {hasCrash ? <span class="tb-note">· краш</span> : gameActive ? <span class="tb-note">· активна</span> : null}
          </button>
        </Tooltip>
        {theme ? (
          <Tooltip placement="bottom" align="right" text="Переключить тему оформления">
            <button type="button" class="tb-btn" onClick={actions.cycleTheme}>
              <ThemeIcon size={15} />
              <StableLabel text={THEME_LABELS[theme] ?? THEME_LABELS.system} options={Object.values(THEME_LABELS)} />
            </button>
          </Tooltip>
        ) : null}
      </div>
      <div class="window-buttons">
        <WindowButton label="Свернуть окно" title="Свернуть" onClick={actions.windowMinimize}>
          <IconMinimize size={14} />
        </WindowButton>
        {state.settings?.resizableWindow ? (
          <WindowButton
            label="Развернуть или восстановить окно"
            title="Развернуть / Восстановить"
            onClick={actions.windowToggleMaximize}
          >
            <IconMaximize size={13} />
          </WindowButton>
        ) : null}
        <WindowButton label="Закрыть лаунчер" title="Закрыть" onClick={actions.windowClose} close>
          <IconClose size={14} />
        </WindowButton>
      </div>
    </header>
  );
}
