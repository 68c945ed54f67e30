import { loaderLabel } from '../lib/labels.js';
import { catalogPending, selectedPack } from '../lib/state.js';
import { useApp } from './context.js';
import { IconBox, IconPlus, IconRefresh, Spinner } from './icons.jsx';
import { PackFilesTab } from './PackFilesTab.jsx';

// The contents of the pack's tabs, by the tab chosen in the state.
export const PACK_TABS = {
  files: PackFilesTab,
};

function EmptyPackView({ loading, actions }) {
  if (loading) {
    return (
      <div class="pack-empty">
        <Spinner size={28} class="pack-empty-spinner" />
        <h2>Загружаем каталог сборок…</h2>
        <p>Подключаемся к GitHub для получения списка сборок VexaLauncher.</p>
      </div>
    );
  }
  return (
    <div class="pack-empty">
      <IconBox size={34} class="pack-empty-icon" />
      <h2>Каталог сборок пуст</h2>
      <p>
        Проверьте подключение к интернету, адрес каталога в настройках или подключите репозиторий сборки вручную.
      </p>
      <div class="pack-empty-actions">
        <button type="button" class="btn btn-primary" onClick={actions.reloadCatalog}>
          <IconRefresh size={15} />
          Повторить
        </button>
        <button type="button" class="btn btn-secondary" onClick={actions.openAddRepository}>
          <IconPlus size={15} />
          Добавить репозиторий
        </button>
      </div>
    </div>
  );
}

function PackHeader({ pack }) {
  const facts = [`Версия ${pack.version}`, `MC ${pack.minecraft}`, loaderLabel(pack.loader), pack.source?.repo]
    .filter(Boolean)
    .join(' · ');
  return (
    <section class="pack-header">
      {pack.coverDataUrl ? (
        <img class="pack-header-cover" src={pack.coverDataUrl} alt={`Обложка сборки ${pack.name}`} draggable={false} />
      ) : (
        <div class="pack-header-cover pack-header-fallback" />
      )}
      <div class="pack-header-shade" />
      <div class="pack-header-text">
        <div class="pack-header-facts mono">{facts}</div>
        <h1 class="pack-header-name" title={pack.name}>
          {pack.name}
        </h1>
        {pack.summary ? <p class="pack-header-summary">{pack.summary}</p> : null}
      </div>
    </section>
  );
}

// The pack view. Its strip, tabs, banners and footer slot in below the header.
export function PackScreen() {
  const { state, actions } = useApp();
  const pack = selectedPack(state);
  if (!pack) return <EmptyPackView loading={catalogPending(state)} actions={actions} />;
  const Tab = PACK_TABS[state.packTab] ?? null;
  return (
    <div class="pack-screen">
      <PackHeader pack={pack} />
      {Tab ? (
        <div class="pack-tab-content">
          <Tab pack={pack} />
        </div>
      ) : null}
    </div>
  );
}
