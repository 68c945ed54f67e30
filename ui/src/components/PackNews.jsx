import { formatNewsDate } from '../lib/format.js';
import { newsBodyIsLong } from '../lib/markdown.js';
import { newsDateLine, packNewsItems } from '../lib/pack.js';
import { useApp } from './context.js';
import { IconRefresh } from './icons.jsx';
import { Markdown } from './Markdown.jsx';

// `compact`: the overview's form, where a long body is cut short and offers to be read in
// full; one rule decides both, so a cut body always offers it and a whole one never does.
export function NewsItem({ item, compact = false, onReadMore = null }) {
  const cut = compact && Boolean(onReadMore) && newsBodyIsLong(item.body);
  return (
    <article class={`news-item${compact ? ' news-item-compact' : ''}`}>
      <h3 class="news-title">{item.title}</h3>
      <div class="news-date mono">{newsDateLine(item, formatNewsDate)}</div>
      <Markdown text={item.body} clip={cut} />
      {cut ? (
        <button type="button" class="link-btn news-more" onClick={onReadMore}>
          Читать полностью →
        </button>
      ) : null}
    </article>
  );
}

// The tab "Новости": every item of the pack, in the order of the news answer.
export function PackNewsTab({ pack }) {
  const { state, actions } = useApp();
  const items = packNewsItems(state.news, pack.key);
  return (
    <section class="card">
      <div class="card-head">
        <h2 class="card-title">Журнал обновлений — {pack.name}</h2>
        <button type="button" class="btn btn-secondary btn-small" disabled={state.newsLoading} onClick={actions.reloadNews}>
          <IconRefresh size={14} class={state.newsLoading ? 'spin' : ''} />
          Обновить
        </button>
      </div>
      {items.length === 0 ? (
        <p class="muted">Новостей пока нет.</p>
      ) : (
        <div class="news-list">
          {items.map((item) => (
            <NewsItem key={item.id} item={item} />
          ))}
        </div>
      )}
    </section>
  );
}
