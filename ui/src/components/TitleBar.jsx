import { THEME_LABELS, activeOperationCount, packList, packsNeedingAttention } from '../lib/state.js';
import { titleBarTheme, titleBarUpdateBadge, titleBarVersion } from '../lib/frame.js';
import { useApp } from './context.js';
import { Logo } from './Logo.jsx';
import {
  IconClose, IconDownload, IconMaximize, IconMinimize, IconMonitor, IconMoon, IconSun, IconTerminal, Spinner,
} from './icons.jsx';

const THEME_ICONS = { dark: IconMoon, light: IconSun, system: IconMonitor };

function WindowButton({ label, title, onClick, close = false, children }) {
  return (
    <button type="button" class={`win-btn${close ? ' win-close' : ''}`} aria-label={label} title={title} onClick={onClick}>
      {children}
    </button>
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
        <button
          type="button"
          class={`tb-btn${state.drawerOpen ? ' is-active' : ''}`}
          title="Открыть выдвижную панель загрузок"
          onClick={actions.toggleDrawer}
        >
          <IconDownload size={15} class={active ? 'spin' : ''} />
          <span>Загрузки</span>
          {downloadsCount > 0 ? <span class="tb-count">({downloadsCount})</span> : null}
        </button>
        <button
          type="button"
          class={`tb-btn${state.consoleOpen ? ' is-active' : ''}${hasCrash ? ' is-danger' : ''}`}
          title="Открыть выдвижную консоль игры"
          onClick={actions.toggleConsole}
        >
          <IconTerminal size={15} />
          <span>Консоль</span>
          {hasCrash ? <span class="tb-note">· краш</span> : gameActive ? <span class="tb-note">· активна</span> : null}
        </button>
        {theme ? (
          <button type="button" class="tb-btn" title="Переключить тему оформления" onClick={actions.cycleTheme}>
            <ThemeIcon size={15} />
            <span>{THEME_LABELS[theme] ?? THEME_LABELS.system}</span>
          </button>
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
