import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { CONSOLE_FILTERS, crashCardTitle, crashExcerpt, filterLogs, logsAsText, scopeTone } from '../lib/console.js';
import { formatLogTime } from '../lib/format.js';
import { packList } from '../lib/state.js';
import { useApp } from './context.js';
import { IconAlert, IconChevronDown, IconCopy, IconFolder, IconSearch, IconTrash } from './icons.jsx';

function CrashCard({ record, packs }) {
  const { actions } = useApp();
  const excerpt = crashExcerpt(record);
  return (
    <div class="crash-card">
      <div class="crash-head">
        <IconAlert size={15} class="tone-danger" />
        <span class="crash-title">{crashCardTitle(record, packs)}</span>
        <button
          type="button"
          class="btn btn-secondary btn-small mono-label"
          onClick={() => actions.openPackFolder(record.packKey, 'crash-reports')}
        >
          <IconFolder size={13} />
          crash-reports/
        </button>
        <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.hideCrash(record.packKey)}>
          Скрыть
        </button>
      </div>
      {excerpt ? <pre class="crash-text mono">{excerpt}</pre> : null}
    </div>
  );
}

// The log of the launcher and the game, sliding up from the bottom. It stays mounted so
// its filter and search last while it is closed.
export function Console() {
  const { state, actions } = useApp();
  // The page renders on every log line and progress event; filter only when these change.
  // A closed console draws no lines: they cost the page's start and every log event.
  const shown = useMemo(
    () => (state.consoleOpen ? filterLogs(state.logs, state.consoleFilter, state.consoleSearch) : []),
    [state.consoleOpen, state.logs, state.consoleFilter, state.consoleSearch],
  );
  const packs = packList(state);
  const crashes = Object.values(state.crashes);
  const scroller = useRef(null);

  useLayoutEffect(() => {
    if (state.consoleOpen && scroller.current) scroller.current.scrollTop = scroller.current.scrollHeight;
  }, [state.consoleOpen, shown.length]);

  return (
    <section
      class={`console${state.consoleOpen ? ' is-open' : ''}`}
      aria-label="Консоль игры и лаунчера"
      aria-hidden={state.consoleOpen ? undefined : 'true'}
      inert={state.consoleOpen ? undefined : true}
    >
      <div class="console-head">
        <h2 class="console-title">Консоль игры и лаунчера</h2>
        <div class="console-filters" role="group" aria-label="Фильтр журнала">
          {CONSOLE_FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              class={`chip-btn${state.consoleFilter === f.id ? ' is-active' : ''}`}
              aria-pressed={state.consoleFilter === f.id}
              onClick={() => actions.setConsoleFilter(f.id)}
            >
              {f.label}
            </button>
          ))}
        </div>
        <label class="console-search">
          <IconSearch size={14} />
          <input
            class="input-bare"
            type="search"
            placeholder="Поиск в логах…"
            aria-label="Поиск в логах"
            value={state.consoleSearch}
            onInput={(e) => actions.setConsoleSearch(e.currentTarget.value)}
          />
        </label>
        <div class="console-actions">
          <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.copyLogs(logsAsText(shown))}>
            <IconCopy size={13} />
            {state.consoleCopied ? 'Скопировано' : 'Копировать'}
          </button>
          <button type="button" class="btn btn-secondary btn-small" onClick={actions.clearLogs}>
            <IconTrash size={13} />
            Очистить
          </button>
          <button
            type="button"
            class="icon-btn"
            aria-label="Свернуть консоль"
            title="Свернуть консоль"
            onClick={actions.closeConsole}
          >
            <IconChevronDown size={16} />
          </button>
        </div>
      </div>
      {/* Crash reports stay in sight above the log, which keeps scrolling to its end. */}
      {crashes.length ? (
        <div class="console-crashes">
          {crashes.map((record) => (
            <CrashCard key={record.packKey} record={record} packs={packs} />
          ))}
        </div>
      ) : null}
      <div class="console-body" ref={scroller}>
        {shown.length === 0 ? (
          <p class="console-empty">Нет записей по выбранному фильтру. Запустите игру или проверьте файлы сборки.</p>
        ) : (
          <div class="log-lines mono">
            {shown.map((entry, i) => (
              <div key={i} class="log-line">
                <span class="log-time">{formatLogTime(entry.ts)}</span>
                <span class={`log-scope tone-${scopeTone(entry)}`}>[{entry.scope}]</span>
                <span class="log-message">{entry.message}</span>
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
