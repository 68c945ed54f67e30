import { useState } from 'preact/hooks';
import { CONFLICT_KIND_LABELS, initialResolutions, replaceChoiceLabel } from '../lib/pack.js';
import { packList } from '../lib/state.js';
import { useApp } from './context.js';
import { Modal } from './Modal.jsx';
import { TruncatedText } from './Tooltip.jsx';

function ConflictCard({ conflict, choice, onChoose, index }) {
  const name = `conflict-${index}`;
  return (
    <div class="conflict-card">
      <div class="conflict-head">
        <TruncatedText class="conflict-path mono" text={conflict.path} />
        <span class={`badge ${conflict.canKeep ? 'badge-neutral' : 'badge-warn'}`}>
          {conflict.canKeep ? 'Необязательный' : 'Обязательный файл'}
        </span>
      </div>
      <div class="conflict-kind">{CONFLICT_KIND_LABELS[conflict.kind] ?? conflict.kind}</div>
      <div class="conflict-choices" role="radiogroup" aria-label={conflict.path}>
        <label class={`choice${choice === 'replace' ? ' is-chosen' : ''}`}>
          <input type="radio" name={name} checked={choice === 'replace'} onChange={() => onChoose('replace')} />
          <span>{replaceChoiceLabel(conflict.kind)}</span>
        </label>
        {conflict.canKeep ? (
          <label class={`choice${choice === 'keep' ? ' is-chosen' : ''}`}>
            <input type="radio" name={name} checked={choice === 'keep'} onChange={() => onChoose('keep')} />
            <span>Оставить мою версию</span>
          </label>
        ) : (
          <p class="conflict-note">Обязательный файл нельзя пропустить: несовпадение блокирует запуск.</p>
        )}
      </div>
    </div>
  );
}

function ConflictDialogFor({ pack, mode }) {
  const { actions } = useApp();
  const conflicts = pack.conflicts ?? [];
  const [chosen, setChosen] = useState(() => initialResolutions(conflicts));
  const choose = (path, value) => setChosen((c) => ({ ...c, [path]: value }));

  return (
    <Modal
      title={`Конфликт изменённых файлов — ${pack.name}`}
      closeLabel="Закрыть окно конфликтов"
      onClose={actions.closeConflictDialog}
      wide
      footer={
        <div class="modal-actions">
          <button type="button" class="btn btn-secondary" onClick={actions.closeConflictDialog}>
            Отмена
          </button>
          <button
            type="button"
            class="btn btn-primary"
            data-autofocus
            onClick={() => actions.applyConflictResolutions(pack, mode, chosen)}
          >
            {mode === 'play' ? 'Применить и запустить' : 'Применить и установить'}
          </button>
        </div>
      }
    >
      <p class="modal-text">
        Обнаружены файлы сборки, которые отличаются от версии в манифесте. Перед заменой или удалением лаунчер
        автоматически сохранит вашу копию в <span class="mono">.vexalauncher/backups</span>.
      </p>
      <div class="conflict-list">
        {conflicts.map((conflict, i) => (
          <ConflictCard
            key={conflict.path}
            index={i}
            conflict={conflict}
            choice={chosen[conflict.path] ?? 'replace'}
            onChoose={(value) => choose(conflict.path, value)}
          />
        ))}
      </div>
    </Modal>
  );
}

// Open while the conflict state names a pack of the catalogue.
export function ConflictDialog() {
  const { state } = useApp();
  const open = state.conflictDialog;
  const pack = open ? packList(state).find((p) => p.key === open.packKey) : null;
  if (!pack) return null;
  return <ConflictDialogFor key={`${pack.key}:${open.mode}`} pack={pack} mode={open.mode} />;
}
