import { useState } from 'preact/hooks';
import { useApp } from './context.js';
import { Modal } from './Modal.jsx';
import { Spinner } from './icons.jsx';
import { StableLabel } from './StableLabel.jsx';
import { Words } from './Words.jsx';

export function AddRepoDialog() {
  const { actions } = useApp();
  const [repo, setRepo] = useState('');
  const [branch, setBranch] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  // Once an attempt has failed, the dialog no longer promises that the pack will appear.
  const [failed, setFailed] = useState(false);

  const submit = async (e) => {
    e.preventDefault();
    const input = repo.trim();
    if (!input || busy) return;
    setBusy(true);
    setError(null);
    try {
      await actions.addRepository(input, branch.trim() || undefined);
      actions.closeAddRepository();
    } catch (err) {
      setError(err.message);
      setFailed(true);
      setBusy(false);
    }
  };

  return (
    <Modal title="Добавить сборку из GitHub" closeLabel="Закрыть окно" onClose={actions.closeAddRepository}>
      <form class="form" onSubmit={submit} noValidate>
        <p class="modal-text">
          Укажите репозиторий с файлом <span class="mono">ForLauncher/pack.json</span>.
          {failed ? null : ' Сборка сразу появится в левой панели библиотеки.'}
        </p>
        <label class="field">
          <span class="field-label">Репозиторий или URL</span>
          <input
            class="input mono"
            type="text"
            required
            data-autofocus
            placeholder="owner/repo или https://github.com/owner/repo"
            value={repo}
            onInput={(e) => setRepo(e.currentTarget.value)}
            spellcheck={false}
            autocomplete="off"
          />
        </label>
        <label class="field">
          <span class="field-label">Ветка (по умолчанию main)</span>
          <input
            class="input mono"
            type="text"
            placeholder="main"
            value={branch}
            onInput={(e) => setBranch(e.currentTarget.value)}
            spellcheck={false}
            autocomplete="off"
          />
        </label>
        {error ? (
          <div class="form-error" role="alert">
            <Words text={error} />
          </div>
        ) : null}
        <div class="modal-actions">
          <button type="button" class="btn btn-secondary" onClick={actions.closeAddRepository}>
            Отмена
          </button>
          <button type="submit" class="btn btn-primary" disabled={busy}>
            {busy ? <Spinner size={14} /> : null}
            <StableLabel text={busy ? 'Добавление…' : 'Добавить сборку'} options={['Добавить сборку', 'Добавление…']} />
          </button>
        </div>
      </form>
    </Modal>
  );
}
