import { activeOperationCount, dialogOpen, packList, packsNeedingAttention } from '../lib/state.js';
import { titleBarMaximizable, titleBarTheme, titleBarUpdateBadge, titleBarVersion } from '../lib/frame.js';
import titleBar from '../styles/title-bar.json';
import { useApp } from './context.js';
import { Logo } from './Logo.jsx';
import { StableLabel } from './StableLabel.jsx';
import { Tooltip } from './Tooltip.jsx';
import {
  IconClose, IconDownload, IconMaximize, IconMinimize, IconMonitor, IconMoon, IconSun, IconTerminal, Spinner,
} from './icons.jsx';

// The bar's texts, icons and icon sizes are its description's (title-bar.json), which the
// window draws before the page's first frame.
const ICONS = {
  download: IconDownload, terminal: IconTerminal, moon: IconMoon, sun: IconSun, monitor: IconMonitor,
  minimize: IconMinimize, maximize: IconMaximize, close: IconClose,
};
const { brand: BRAND, actions: ACTIONS, windowButtons: WINDOW_BUTTONS } = titleBar;
const THEME_LABELS = Object.values(ACTIONS.theme).map((choice) => choice.label);

function ActionIcon({ of, class: cls }) {
  const Icon = ICONS[of.icon];
  return <Icon size={ACTIONS.button.iconSize} class={cls} />;
}

function WindowButton({ label, title, onClick, of, close = false }) {
  const Icon = ICONS[of.icon];
  return (
    <Tooltip text={title} placement="bottom" align={close ? 'right' : 'center'}>
      <button type="button" class={`win-btn${close ? ' win-close' : ''}`} aria-label={label} onClick={onClick}>
        <Icon size={of.iconSize} />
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
  const themeLook = ACTIONS.theme[theme] ?? ACTIONS.theme.system;
  // Dialogs stay above the drawer and the console, so these wait until the dialog closes.
  const blocked = dialogOpen(state);

  return (
    <header class="titlebar" data-vexa-drag-region="deep">
      <div class="titlebar-brand">
        <Logo />
        <span class="titlebar-name">{BRAND.name.text}</span>
        {version !== null ? <span class="titlebar-version mono">{`${BRAND.version.prefix}${version}`}</span> : null}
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
            <ActionIcon of={ACTIONS.downloads} class={active ? 'spin' : ''} />
            <span>{ACTIONS.downloads.label}</span>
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
            <ActionIcon of={ACTIONS.console} />
            <span>{ACTIONS.console.label}</span>
            {hasCrash ? <span class="tb-note">· краш</span> : gameActive ? <span class="tb-note">· активна</span> : null}
          </button>
        </Tooltip>
        {theme ? (
          <Tooltip placement="bottom" align="right" text="Переключить тему оформления">
            <button type="button" class="tb-btn" onClick={actions.cycleTheme}>
              <ActionIcon of={themeLook} />
              <StableLabel text={themeLook.label} options={THEME_LABELS} />
            </button>
          </Tooltip>
        ) : null}
      </div>
      <div class="window-buttons">
        <WindowButton
          label="Свернуть окно"
          title="Свернуть"
          onClick={actions.windowMinimize}
          of={WINDOW_BUTTONS.minimize}
        />
        {titleBarMaximizable(state) ? (
          <WindowButton
            label="Развернуть или восстановить окно"
            title="Развернуть / Восстановить"
            onClick={actions.windowToggleMaximize}
            of={WINDOW_BUTTONS.maximize}
          />
        ) : null}
        <WindowButton
          label="Закрыть лаунчер"
          title="Закрыть"
          onClick={actions.windowClose}
          of={WINDOW_BUTTONS.close}
          close
        />
      </div>
    </header>
  );
}
