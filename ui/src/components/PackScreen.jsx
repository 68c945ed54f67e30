import { useEffect } from 'preact/hooks';
import { formatGb } from '../lib/format.js';
import { cacheBanner, emptyCatalogNotice } from '../lib/catalog.js';
import { NOTHING_TO_CHECK, loaderLabel, statusLabel, statusTone } from '../lib/labels.js';
import {
  MAIN_BUTTON_TEXTS, PACK_TABS, conflictMode, footerVersion, installedLabel, mainButton, packErrorCard, packNewsItems, packTabLabels,
  preflightFixButton, progressStrip,
} from '../lib/pack.js';
import { catalogPending, isPackBusy, packMemoryMb, packOverride, selectedPack } from '../lib/state.js';
import { useApp } from './context.js';
import { ErrorCard } from './ErrorCard.jsx';
import { IconAlert, IconBox, IconPlay, IconPlus, IconRefresh, IconShield, IconWrench, Spinner } from './icons.jsx';
import { PackNewsTab } from './PackNews.jsx';
import { PackOverviewTab } from './PackOverview.jsx';
import { PackParamsTab } from './PackParams.jsx';
import { ProgressBar } from './ProgressBar.jsx';
import { StableLabel } from './StableLabel.jsx';
import { PackFilesTab } from './PackFilesTab.jsx';
import { Tooltip, TruncatedText } from './Tooltip.jsx';
import { Words } from './Words.jsx';

// The failures' own words under a notice.
function Reasons({ reasons, class: className }) {
  return (
    <ul class={className} aria-label="Причины">
      {reasons.map((reason, i) => (
        <li key={i}>
          <Words text={reason} />
        </li>
      ))}
    </ul>
  );
}

function EmptyPackView({ loading, catalog, actions }) {
  if (loading) {
    return (
      <div class="pack-empty">
        <Spinner size={28} class="pack-empty-spinner" />
        <h2>Загружаем каталог сборок…</h2>
        <p>Подключаемся к GitHub для получения списка сборок VexaLauncher.</p>
      </div>
    );
  }
  // An empty answer after failures says what failed, not that there is nothing.
  const notice = emptyCatalogNotice(catalog);
  return (
    <div class="pack-empty">
      {notice ? <IconAlert size={34} class="pack-empty-icon tone-warn" /> : <IconBox size={34} class="pack-empty-icon" />}
      <h2>{notice ? notice.title : 'Каталог сборок пуст'}</h2>
      <p>
        {notice ? (
          <Words text={notice.text} />
        ) : (
          'Проверьте подключение к интернету, адрес каталога в настройках или подключите репозиторий сборки вручную.'
        )}
      </p>
      {notice ? <Reasons reasons={notice.reasons} class="pack-empty-reasons" /> : null}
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
        <TruncatedText as="h1" class="pack-header-name" text={pack.name} />
        {pack.summary ? <p class="pack-header-summary">{pack.summary}</p> : null}
      </div>
    </section>
  );
}

function ProgressStrip({ pack, progress }) {
  const { actions } = useApp();
  const strip = progressStrip(progress);
  return (
    <section class="progress-strip" aria-label="Ход операции">
      <div class="progress-line">
        <Spinner size={15} class="tone-info" />
        <span class="progress-title">{strip.title}</span>
        <span class="progress-percent mono">{strip.percentText}</span>
        {strip.cancellable ? (
          <button type="button" class="btn btn-secondary btn-small" onClick={() => actions.cancelOperation(pack.key)}>
            Отмена
          </button>
        ) : null}
      </div>
      <ProgressBar percent={strip.percent} />
      {strip.amount ? <div class="progress-amount mono">{strip.amount}</div> : null}
    </section>
  );
}

function PackTabs({ pack }) {
  const { state, actions } = useApp();
  const labels = packTabLabels(pack, packNewsItems(state.news, pack.key).length, packOverride(state, pack.key));
  return (
    <div class="pack-tabs">
      <nav class="tab-list" aria-label="Разделы сборки">
        {PACK_TABS.map((tab) => (
          <button
            key={tab}
            type="button"
            class={`tab${state.packTab === tab ? ' is-active' : ''}${tab === 'files' && pack.conflicts?.length ? ' tab-warn' : ''}`}
            aria-current={state.packTab === tab ? 'page' : undefined}
            onClick={() => actions.setPackTab(tab)}
          >
            {labels[tab]}
          </button>
        ))}
      </nav>
      <div class="tab-facts mono">
        <span>ОЗУ: {formatGb(packMemoryMb(state, pack))}</span>
        <span>{installedLabel(pack)}</span>
      </div>
    </div>
  );
}

function Banners({ pack, card }) {
  const { state, actions } = useApp();
  const crash = state.crashes[pack.key];
  const conflicts = pack.conflicts?.length ?? 0;
  const cached = cacheBanner(state.catalog);
  return (
    <>
      {cached ? (
        <div class="banner banner-warn">
          <IconAlert size={16} />
          <div class="banner-text">
            <div>
              <Words text={cached.text} />
            </div>
            {cached.reasons.length ? <Reasons reasons={cached.reasons} class="banner-reasons" /> : null}
          </div>
          <button type="button" class="btn btn-secondary btn-small" onClick={actions.reloadCatalog}>
            Повторить
          </button>
        </div>
      ) : null}
      {card ? (
        <ErrorCard
          error={card.error}
          tone={card.tone}
          onRetry={() => actions.runPackAction(pack)}
          retryLabel={card.tone === 'neutral' ? 'Продолжить' : 'Повторить'}
        />
      ) : null}
      {conflicts ? (
        <div class="banner banner-warn">
          <IconShield size={16} />
          <div class="banner-text">
            <div class="banner-title">Найдены локальные изменения в файлах сборки ({conflicts})</div>
            <div>Перед заменой лаунчер автоматически сохранит копию в .vexalauncher/backups.</div>
          </div>
          <button
            type="button"
            class="btn btn-secondary btn-small"
            onClick={() => actions.openConflictDialog(pack.key, conflictMode(pack))}
          >
            Разобрать конфликты
          </button>
        </div>
      ) : null}
      {crash ? (
        <div class="banner banner-danger">
          <IconAlert size={16} />
          <div class="banner-text">
            <div class="banner-title">
              Последний запуск завершился с ошибкой (код {crash.exitCode ?? '?'})
            </div>
            <div>Откройте консоль, чтобы посмотреть краш-репорт и журнал Minecraft.</div>
          </div>
          <button type="button" class="btn btn-secondary btn-small" onClick={actions.openConsole}>
            Открыть отчёт
          </button>
        </div>
      ) : null}
      {(pack.warnings ?? []).map((warning, i) => (
        <div key={i} class="banner banner-note">
          <IconAlert size={15} />
          <span class="banner-text">{warning}</span>
        </div>
      ))}
    </>
  );
}

function PackFooter({ pack, preflight }) {
  const { actions } = useApp();
  const busy = isPackBusy(pack);
  const button = mainButton(pack.status);
  const fixButton = preflightFixButton(preflight, pack, busy);
  const fix = () =>
    actions.applyPreflightFix(pack.key, fixButton.what).catch((err) => actions.showToast(err.message, 'warn'));
  return (
    <footer class="pack-footer">
      <div class="footer-status">
        <span class={`dot dot-${statusTone(pack.status)}`} />
        <span class={`tone-${statusTone(pack.status)}`}>{statusLabel(pack.status)}</span>
        <span class="muted">·</span>
        <span class="mono">{footerVersion(pack)}</span>
      </div>
      <div class="footer-actions">
        {fixButton ? (
          <Tooltip wide placement="top" align="right" text={fixButton.tooltip}>
            <button type="button" class="btn btn-warn" onClick={fix}>
              <IconWrench size={14} />
              {fixButton.label}
            </button>
          </Tooltip>
        ) : null}
        <Tooltip
          placement="top"
          align="right"
          text={pack.installedVersion ? 'Проверить целостность файлов сборки' : NOTHING_TO_CHECK}
        >
          <button
            type="button"
            class="btn btn-secondary"
            disabled={busy || !pack.installedVersion}
            onClick={() => actions.runCheck(pack.key)}
          >
            <IconShield size={15} />
            Проверить
          </button>
        </Tooltip>
        <button
          type="button"
          class="btn btn-primary btn-main"
          disabled={button.waiting}
          onClick={() => actions.runPackAction(pack)}
        >
          {button.waiting ? <Spinner size={15} /> : <IconPlay size={14} />}
          <StableLabel text={button.label} options={MAIN_BUTTON_TEXTS} />
        </button>
      </div>
    </footer>
  );
}

// The contents of the pack's tabs, by the tab chosen in the state.
export const PACK_TAB_VIEWS = {
  overview: PackOverviewTab,
  news: PackNewsTab,
  settings: PackParamsTab,
  files: PackFilesTab,
};

export function PackScreen() {
  const { state, actions } = useApp();
  const pack = selectedPack(state);
  const override = pack ? packOverride(state, pack.key) : null;
  const jvmArgs = override?.extraJvmArgs ?? '';
  // The pack's JVM field follows the selected pack and its stored value.
  useEffect(() => actions.resetPackJvmField(jvmArgs), [pack?.key, jvmArgs]);
  // A chosen Java is judged against the machine's list, so only then is it looked for; a
  // path the list lacks is checked on its own (again whenever the list is looked for anew).
  const chosenJava = pack ? (override?.javaPath ?? state.settings?.javaPath ?? null) : null;
  useEffect(() => {
    if (chosenJava) actions.checkChosenJava(chosenJava);
  }, [chosenJava, state.javaList]);

  if (!pack) return <EmptyPackView loading={catalogPending(state)} catalog={state.catalog} actions={actions} />;
  const progress = state.progressByPack[pack.key];
  const preflight = actions.preflight();
  const card = packErrorCard(state.operationErrors, pack);
  const Tab = PACK_TAB_VIEWS[state.packTab];
  return (
    <div class="pack-screen">
      <PackHeader pack={pack} />
      {progress ? <ProgressStrip pack={pack} progress={progress} /> : null}
      <PackTabs pack={pack} />
      <div class="pack-body">
        <Banners pack={pack} card={card} />
        <div class="tab-content" key={`${pack.key}:${state.packTab}`}>
          {Tab ? <Tab pack={pack} preflight={preflight} failed={card?.tone === 'danger'} /> : null}
        </div>
      </div>
      <PackFooter pack={pack} preflight={preflight} />
    </div>
  );
}
