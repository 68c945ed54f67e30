import { listedServers, serverStatusLine } from '../lib/servers.js';
import { packList } from '../lib/state.js';
import { useApp } from './context.js';
import { StableLabel } from './StableLabel.jsx';
import { IconActivity, IconCheck, IconCopy, IconPlay, IconRefresh, IconServer } from './icons.jsx';

function ServerRow({ row }) {
  const { state, actions } = useApp();
  const { pack, key, address } = row;
  const status = serverStatusLine(state.serverStatuses[key]);
  const pinging = Boolean(state.pinging[key]);
  const copied = state.serversCopiedAddress === address;
  return (
    <div class="server-row">
      <span class={`server-icon tone-${status.tone}`}>
        <IconServer size={18} />
      </span>
      <div class="server-row-text">
        <div class="server-row-title">
          <span class="server-row-name">{pack.server.name}</span>
          <span class="muted">
            · {pack.name} {pack.version}
          </span>
        </div>
        <div class="server-row-status">
          <span class="mono">{address}</span>
          <span class="muted">·</span>
          <span class={`dot dot-${status.tone}`} />
          <span class={`tone-${status.tone}`}>{status.text}</span>
        </div>
      </div>
      <div class="server-row-actions">
        <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.copyServerRow(address)}>
          {copied ? <IconCheck size={13} class="tone-ok" /> : <IconCopy size={13} />}
          <StableLabel text={copied ? 'Скопировано' : 'Копировать IP'} options={['Копировать IP', 'Скопировано']} />
        </button>
        <button
          type="button"
          class="btn btn-secondary btn-small"
          disabled={pinging}
          onClick={() => actions.refreshServerStatus(pack.server.host, pack.server.port ?? null)}
        >
          <IconActivity size={13} class={pinging ? 'spin' : ''} />
          Пинг
        </button>
        <button type="button" class="btn btn-primary btn-small" onClick={() => actions.playOnServer(pack)}>
          <IconPlay size={12} />
          Запустить и зайти
        </button>
      </div>
    </div>
  );
}

export function ServersScreen() {
  const { state, actions } = useApp();
  const rows = listedServers(packList(state));
  const refreshAll = () => {
    for (const { pack } of rows) actions.refreshServerStatus(pack.server.host, pack.server.port ?? null);
  };
  return (
    <div class="screen">
      <div class="screen-head">
        <div>
          <h1 class="screen-title">Серверы каталога</h1>
          <p class="muted screen-lead">
            Сводный мониторинг всех серверов, привязанных к вашим сборкам. Статус сервера конкретной сборки также доступен
            прямо на её странице обзора.
          </p>
        </div>
        <button type="button" class="btn btn-secondary" onClick={refreshAll}>
          <IconRefresh size={15} />
          Обновить все
        </button>
      </div>
      {rows.length === 0 ? (
        <div class="card">
          <p class="muted">В подключённых сборках пока не указано ни одного сервера.</p>
        </div>
      ) : (
        <div class="server-list">
          {rows.map((row) => (
            <ServerRow key={row.pack.key} row={row} />
          ))}
        </div>
      )}
    </div>
  );
}
