import { useEffect, useRef, useState } from 'preact/hooks';
import { avatarInitial, avatarUrl, canAddAccount, endpointLabel, endpointNeedsNotice, siteBase } from '../lib/accounts.js';
import { activeAccount } from '../lib/state.js';
import { useApp } from './context.js';
import { IconCheck, IconGlobe, IconNews, IconRefresh, IconTrash, IconUser, IconUserPlus, Spinner } from './icons.jsx';
import { Tooltip, TruncatedText } from './Tooltip.jsx';

// The avatar from the community site, else the name's first letter.
function Avatar({ base, username, size = 32 }) {
  const url = avatarUrl(base, username);
  const [failed, setFailed] = useState(null);
  const style = { width: `${size}px`, height: `${size}px` };
  if (failed === url) {
    return (
      <span class="avatar avatar-letter" style={style} aria-hidden="true">
        {avatarInitial(username)}
      </span>
    );
  }
  return (
    <span class="avatar" style={style}>
      <img src={url} alt="" draggable={false} onError={() => setFailed(url)} />
    </span>
  );
}

function EndpointRow({ label }) {
  const { state, actions } = useApp();
  return (
    <div class="endpoint-row">
      <span class={`dot dot-${label.dot}`} />
      <TruncatedText class="endpoint-text" text={label.text} placement="top" />
      <Tooltip text="Перепроверить домен" placement="top" align="right">
        <button
          type="button"
          class="icon-btn icon-btn-small"
          aria-label="Перепроверить домен"
          disabled={state.probingEndpoint}
          onClick={actions.probeEndpoint}
        >
          <IconRefresh size={13} class={state.probingEndpoint ? 'spin' : ''} />
        </button>
      </Tooltip>
    </div>
  );
}

function AccountMenu({ base, label, close }) {
  const { state, actions } = useApp();
  const { accounts, activeUuid, maxAccounts } = state.authState;
  const shown = activeAccount(state);
  const switching = state.switchingAccount !== null;

  const choose = (account) => {
    close();
    if (account.uuid === shown?.uuid) {
      if (account.expired) actions.openRelogin(account.username);
      return;
    }
    actions.switchAccount(account.uuid);
  };

  return (
    <div class="account-menu" role="menu" aria-label={`Аккаунты (${accounts.length}/${maxAccounts})`}>
      <div class="account-menu-title">
        Аккаунты ({accounts.length}/{maxAccounts})
      </div>
      {accounts.map((account) => {
        const active = account.uuid === (activeUuid ?? shown?.uuid);
        const stateText = account.expired ? 'Нужен вход' : active ? 'Активен' : 'Переключить';
        return (
          <div key={account.uuid} class={`account-row${active ? ' is-active' : ''}`}>
            <button
              type="button"
              class="account-row-main"
              role="menuitem"
              disabled={switching}
              onClick={() => choose(account)}
            >
              <Avatar base={base} username={account.username} size={26} />
              <span class="account-row-text">
                <span class="account-row-name">{account.username}</span>
                <span class={`account-row-state${account.expired ? ' tone-warn' : ''}`}>{stateText}</span>
              </span>
              {state.switchingAccount === account.uuid ? <Spinner size={14} /> : null}
              {active && state.switchingAccount !== account.uuid ? <IconCheck size={14} class="tone-ok" /> : null}
            </button>
            <Tooltip text="Выйти и удалить аккаунт" placement="top" align="right">
              <button
                type="button"
                class="icon-btn icon-btn-small account-remove"
                aria-label={`Удалить аккаунт ${account.username}`}
                disabled={switching}
                onClick={() => {
                  close();
                  actions.logoutAccount(account.uuid);
                }}
              >
                <IconTrash size={13} />
              </button>
            </Tooltip>
          </div>
        );
      })}
      {canAddAccount(state.authState) ? (
        <button
          type="button"
          class="account-add"
          role="menuitem"
          onClick={() => {
            close();
            actions.openAddAccount();
          }}
        >
          <IconUserPlus size={15} />
          Добавить аккаунт
        </button>
      ) : null}
      <div class="account-menu-sep" />
      <EndpointRow label={label} />
      <div class="account-links">
        <button type="button" class="footer-btn" onClick={() => actions.openSitePage('/cabinet')}>
          <IconGlobe size={14} />
          Сменить скин / ЛК
        </button>
        <button type="button" class="footer-btn" onClick={() => actions.openSitePage('/news')}>
          <IconNews size={14} />
          Новости сборок
        </button>
      </div>
    </div>
  );
}

export function AccountWidget() {
  const { state, actions } = useApp();
  const [menuOpen, setMenuOpen] = useState(false);
  const root = useRef(null);
  const account = activeAccount(state);
  const label = endpointLabel(state.endpointStatus, state.authConfig);
  const base = siteBase(state.endpointStatus, state.authConfig);

  useEffect(() => {
    if (!menuOpen) return undefined;
    const outside = (e) => {
      if (root.current && !root.current.contains(e.target)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [menuOpen]);

  if (!state.authAnswered) {
    return (
      <div class="account-widget" aria-hidden="true">
        <div class="account-button account-pending">
          <span class="avatar avatar-empty" style={{ width: '32px', height: '32px' }} />
        </div>
      </div>
    );
  }

  if (!account) {
    return (
      <div class="account-widget">
        <button type="button" class="account-button account-signin" onClick={actions.openLoginDialog}>
          <span class="avatar avatar-letter avatar-empty" style={{ width: '32px', height: '32px' }}>
            <IconUser size={16} />
          </span>
          <span class="account-text">
            <span class="account-name">Войти в аккаунт</span>
            <span class="account-sub tone-warn">Требуется авторизация</span>
          </span>
        </button>
        {endpointNeedsNotice(state.endpointStatus) ? <EndpointRow label={label} /> : null}
      </div>
    );
  }

  const count = state.authState.accounts.length;
  return (
    <div class="account-widget" ref={root}>
      {menuOpen ? <AccountMenu base={base} label={label} close={() => setMenuOpen(false)} /> : null}
      <button
        type="button"
        class={`account-button${account.expired ? ' is-expired' : ''}${menuOpen ? ' is-open' : ''}`}
        aria-expanded={menuOpen}
        aria-haspopup="menu"
        onClick={() => setMenuOpen((open) => !open)}
      >
        <Tooltip text={label.text} placement="top" align="left">
          <span class="avatar-wrap">
            <Avatar base={base} username={account.username} />
            <span class={`dot dot-${label.dot} avatar-dot`} />
          </span>
        </Tooltip>
        <span class="account-text">
          <span class="account-name-line">
            <span class="account-name">{account.username}</span>
            {count > 1 ? (
              <span class="account-count mono">
                {count}/{state.authState.maxAccounts}
              </span>
            ) : null}
          </span>
          {account.expired ? (
            <span class="account-sub tone-warn">Сессия истекла · Войти</span>
          ) : (
            <span class="account-sub mono">Yggdrasil · {account.uuid.slice(0, 8)}</span>
          )}
        </span>
      </button>
    </div>
  );
}
