import { useState } from 'preact/hooks';
import { loginDialogTitle, loginRouteLine } from '../lib/accounts.js';
import { useApp } from './context.js';
import { Modal } from './Modal.jsx';
import { Spinner } from './icons.jsx';
import { Words } from './Words.jsx';

// The page's only form for credentials. The password lives in this form alone: it never
// enters the store, and it is gone once the dialog closes.
function LoginForm({ mode, initialLogin }) {
  const { state, actions } = useApp();
  const [login, setLogin] = useState((initialLogin ?? '').trim());
  const [password, setPassword] = useState('');
  const [error, setError] = useState(null);
  const [busy, setBusy] = useState(false);
  const route = loginRouteLine(state.endpointStatus, state.authConfig);
  const { accounts, maxAccounts } = state.authState;
  const title = loginDialogTitle(mode, accounts.length, maxAccounts);
  const focusPassword = Boolean(initialLogin);

  const submit = async (e) => {
    e.preventDefault();
    if (!login.trim() || !password || busy) return;
    setBusy(true);
    const failure = await actions.signIn(login, password);
    if (failure === null) {
      setPassword('');
      return;
    }
    setError(failure);
    setBusy(false);
  };

  return (
    <Modal
      title={title}
      closeLabel="Закрыть"
      onClose={actions.closeLoginDialog}
      subtitle={<div class={`login-route tone-${route.tone} mono`}>{route.text}</div>}
    >
      <form class="form" onSubmit={submit} noValidate>
        {mode === 'relogin' && !error ? (
          <div class="form-note">Срок действия сессии истёк — введите пароль заново.</div>
        ) : null}
        {error ? (
          <div class="form-error" role="alert">
            {error.title ? <div class="form-error-title">{error.title}</div> : null}
            {error.message ? (
              <div class="form-error-message">
                <Words text={error.message} />
              </div>
            ) : null}
            {error.hint ? (
              <div class="form-error-hint">
                <Words text={error.hint} />
              </div>
            ) : null}
          </div>
        ) : null}
        <label class="field">
          <span class="field-label">Никнейм или Email</span>
          <input
            class="input"
            type="text"
            name="login"
            required
            autocomplete="username"
            spellcheck={false}
            placeholder="Ваш ник или email"
            data-autofocus={focusPassword ? undefined : true}
            value={login}
            onInput={(e) => setLogin(e.currentTarget.value)}
          />
        </label>
        <label class="field">
          <span class="field-label">Пароль</span>
          <input
            class="input"
            type="password"
            name="password"
            required
            autocomplete="current-password"
            placeholder="••••••••"
            data-autofocus={focusPassword ? true : undefined}
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </label>
        <button type="submit" class="btn btn-primary btn-wide" disabled={busy}>
          {busy ? <Spinner size={14} /> : null}
          {mode === 'add' ? 'Добавить и войти' : 'Войти'}
        </button>
        <div class="login-links">
          <button type="button" class="link-btn" onClick={() => actions.openSitePage('/register')}>
            Регистрация
          </button>
          <button type="button" class="link-btn" onClick={() => actions.openSitePage('/news')}>
            Новости на сайте
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function LoginDialog() {
  const { state } = useApp();
  const { open, mode, initialLogin } = state.loginDialog;
  if (!open) return null;
  return <LoginForm key={`${mode}:${initialLogin ?? ''}`} mode={mode} initialLogin={initialLogin} />;
}
