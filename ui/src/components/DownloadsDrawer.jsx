import { drawerAttentionPacks, drawerProgress } from '../lib/pack.js';
import { packList } from '../lib/state.js';
import { useApp } from './context.js';
import { IconCheckCircle, IconClose, IconXCircle, Spinner } from './icons.jsx';
import { ProgressBar } from './ProgressBar.jsx';
import { Tooltip } from './Tooltip.jsx';

function ActiveCard({ packKey, progress, pack }) {
  const { actions } = useApp();
  const view = drawerProgress(progress);
  return (
    <div class="drawer-card">
      <div class="drawer-card-head">
        <button type="button" class="link-btn drawer-pack" onClick={() => actions.showPackFromDrawer(packKey)}>
          {pack?.name ?? packKey}
        </button>
        {view.cancellable ? (
          <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.cancelOperation(packKey)}>
            Отменить
          </button>
        ) : null}
      </div>
      <div class="drawer-line">
        <Spinner size={13} class="tone-info" />
        <span class="drawer-stage">{view.stage}</span>
        <span class="drawer-percent mono">{view.percentText}</span>
      </div>
      <ProgressBar percent={view.percent} />
      <div class="drawer-line drawer-sub">
        <span class="drawer-label">{view.label}</span>
        {view.amount ? <span class="mono">{view.amount}</span> : null}
      </div>
    </div>
  );
}

function AttentionRow({ pack }) {
  const { actions } = useApp();
  const conflicts = pack.conflicts?.length ?? 0;
  const versions = `${pack.installedVersion ?? '—'} → ${pack.version}`;
  return (
    <div class="drawer-row">
      <div class="drawer-row-text">
        <span class="drawer-row-name">{pack.name}</span>
        <span class="drawer-row-sub mono">
          {versions}
          {conflicts ? ` · ${conflicts} конфл.` : ''}
        </span>
      </div>
      {conflicts ? (
        <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.resolveFromDrawer(pack)}>
          Решить
        </button>
      ) : (
        <button type="button" class="btn btn-primary btn-small" onClick={() => actions.runInstall(pack.key)}>
          Обновить
        </button>
      )}
    </div>
  );
}

export function DownloadsDrawer() {
  const { state, actions } = useApp();
  const packs = packList(state);
  const active = Object.entries(state.progressByPack);
  const attention = drawerAttentionPacks(packs, state.progressByPack);
  const open = state.drawerOpen;
  return (
    <div class={`drawer-layer${open ? ' is-open' : ''}`} inert={open ? undefined : true} aria-hidden={open ? undefined : 'true'}>
      <div class="drawer-backdrop" onClick={actions.closeDrawer} />
      <aside class="drawer" aria-label="Загрузки и задачи">
        <div class="drawer-head">
          <h2 class="drawer-title">Загрузки и задачи</h2>
          <Tooltip text="Закрыть панель загрузок" placement="bottom" align="right">
            <button type="button" class="icon-btn" aria-label="Закрыть панель загрузок" onClick={actions.closeDrawer}>
              <IconClose size={15} />
            </button>
          </Tooltip>
        </div>
        <div class="drawer-body">
          <section class="drawer-section">
            <h3 class="drawer-section-title">
              Активные операции <span class="count mono">{active.length}</span>
            </h3>
            {active.length === 0 ? (
              <p class="muted">
                Нет активных загрузок. Установите сборку или запустите проверку — прогресс отобразится здесь без ухода с
                текущей страницы.
              </p>
            ) : (
              active.map(([packKey, progress]) => (
                <ActiveCard key={packKey} packKey={packKey} progress={progress} pack={packs.find((p) => p.key === packKey)} />
              ))
            )}
          </section>
          {attention.length ? (
            <section class="drawer-section">
              <h3 class="drawer-section-title">Требуют внимания ({attention.length})</h3>
              {attention.map((pack) => (
                <AttentionRow key={pack.key} pack={pack} />
              ))}
            </section>
          ) : null}
          <section class="drawer-section">
            <h3 class="drawer-section-title">Недавние операции за сессию</h3>
            {state.completedOperations.length === 0 ? (
              <p class="muted">Завершённые операции этой сессии появятся здесь.</p>
            ) : (
              state.completedOperations.map((op) => (
                <div key={op.id} class="drawer-row">
                  {op.status === 'ok' ? (
                    <IconCheckCircle size={16} class="tone-ok" />
                  ) : (
                    <IconXCircle size={16} class="tone-danger" />
                  )}
                  <div class="drawer-row-text">
                    <span class="drawer-row-name">{op.packName}</span>
                    <span class="drawer-row-sub">{op.action}</span>
                  </div>
                  <span class="drawer-time mono">{op.finishedAt}</span>
                </div>
              ))
            )}
          </section>
        </div>
      </aside>
    </div>
  );
}
