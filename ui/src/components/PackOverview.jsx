import { formatGb } from '../lib/format.js';
import { fixJavaLabel, packNewsItems, preflightHeading, preflightJavaRow } from '../lib/pack.js';
import { hasCommunityServer, serverBadge } from '../lib/servers.js';
import { serverAddressLabel, serverKey } from '../lib/format.js';
import { playerProfile } from '../lib/state.js';
import { useApp } from './context.js';
import {
  IconActivity, IconAlert, IconCheck, IconCheckCircle, IconCopy, IconCpu, IconCoffee, IconFolder, IconUser, IconWrench,
} from './icons.jsx';
import { MemoryBar } from './MemoryBar.jsx';
import { NewsItem } from './PackNews.jsx';
import { Tooltip } from './Tooltip.jsx';
import { Words } from './Words.jsx';

// Fixes report their own failures as a warning; the preflight stays as it was.
function useFix(pack) {
  const { actions } = useApp();
  return (what) => actions.applyPreflightFix(pack.key, what).catch((err) => actions.showToast(err.message, 'warn'));
}

function ReadyLine({ preflight, profile, minecraft }) {
  const java = preflightJavaRow(preflight, minecraft).chip;
  return (
    <section class="preflight preflight-ready" aria-label="Готовность к запуску">
      <IconCheckCircle size={18} class="tone-ok" />
      <span class="preflight-ready-title">Всё готово к запуску</span>
      <span class="chip">
        <IconCoffee size={13} />
        {java}
      </span>
      <span class="chip">
        <IconCpu size={13} />
        ОЗУ {formatGb(preflight.activeMemoryMb)}
      </span>
      <span class="chip">
        <IconUser size={13} />
        Профиль {profile?.name}
      </span>
    </section>
  );
}

// `checking`: not known yet; the row then says so instead of a verdict. `detail`: what
// failed and what to do, under the text.
function PreflightRow({ icon: Icon, label, text, ok, okBadge, action, checking = false, detail = null, tone = 'warn' }) {
  let verdict = ok ? <span class="badge badge-ok">{okBadge}</span> : action;
  if (checking) verdict = <span class="badge badge-neutral">Проверка…</span>;
  return (
    <div class={`preflight-row${ok ? '' : ' is-off'}`}>
      <Icon size={16} class={ok && !checking ? 'tone-ok' : `tone-${tone}`} />
      <div class="preflight-row-text">
        {label ? <span class="preflight-row-label">{label}</span> : null}
        {text}
        {detail ? <p class="preflight-row-detail">{detail}</p> : null}
      </div>
      {verdict}
    </div>
  );
}

function PreflightPanel({ pack, preflight }) {
  const { state, actions } = useApp();
  const fix = useFix(pack);
  const profile = playerProfile(state);
  if (preflight.allReady) return <ReadyLine preflight={preflight} profile={profile} minecraft={pack.minecraft} />;

  const { requiredJavaMajor: req, recommendedMemoryMb: rec, systemMemoryMb: sys, activeMemoryMb: active } = preflight;
  const mc = pack.minecraft;
  const javaRow = preflightJavaRow(preflight, mc);
  const javaTooltip = preflight.recommendedJavaPath
    ? `Minecraft ${mc} требует Java ${req} — на вашем ПК найдена ${fixJavaLabel(preflight)}. Параметр применится только к «${pack.name}», другие сборки не затронутся.`
    : `Minecraft ${mc} требует Java ${req}. Переключим сборку «${pack.name}» на автоматический выбор — VexaLauncher сам подготовит совместимую Java перед запуском.`;
  const javaChoice = preflight.recommendedJavaLabel ?? `автоматическую Java ${req}`;
  const heading = preflightHeading(preflight, pack.name);

  return (
    <section class="preflight" aria-label="Проверка перед запуском">
      <div class="preflight-head">
        <div>
          <h2 class="preflight-title">{heading.title}</h2>
          <p class="muted">{heading.text}</p>
        </div>
        {!preflight.javaOk && !preflight.memoryOk ? (
          <Tooltip
            wide
            placement="bottom"
            align="right"
            text={`Применит сразу два параметра только для «${pack.name}»: ${javaChoice} под MC ${mc} и ${formatGb(rec)} из ${formatGb(sys)} ОЗУ вашей системы.`}
          >
            <button type="button" class="btn btn-primary btn-small" onClick={() => fix('all')}>
              <IconWrench size={14} />
              Исправить всё
            </button>
          </Tooltip>
        ) : null}
      </div>
      {preflight.computerFailure ? (
        <PreflightRow
          icon={IconAlert}
          text={<Words text={preflight.computerFailure} />}
          ok={false}
          tone="danger"
          action={<span class="badge badge-danger">Игра не запустится</span>}
        />
      ) : null}
      <PreflightRow
        icon={IconCoffee}
        label="Java: "
        text={javaRow.text}
        detail={javaRow.detail}
        ok={preflight.javaOk}
        checking={javaRow.state === 'checking'}
        okBadge="Подходит"
        action={
          <Tooltip wide placement="bottom" align="right" text={javaTooltip}>
            <button type="button" class="btn btn-secondary btn-small" onClick={() => fix('java')}>
              {preflight.recommendedJavaPath ? `Выбрать Java ${req}` : `Авто-Java ${req}`}
            </button>
          </Tooltip>
        }
      />
      <div class="preflight-memory">
        <PreflightRow
          icon={IconCpu}
          label="Память ОЗУ: "
          text={
            preflight.memoryOk
              ? `Выделено ${formatGb(active)} (рекомендуется ${formatGb(rec)})`
              : `Рекомендуется ${formatGb(rec)}, сейчас выделено ${formatGb(active)}`
          }
          ok={preflight.memoryOk}
          okBadge="Достаточно"
          action={
            <Tooltip
              wide
              placement="bottom"
              align="right"
              text={`Для комфортной работы «${pack.name}» рекомендуется ${formatGb(rec)} из ${formatGb(sys)} ОЗУ вашего ПК — это предотвратит фризы и вылеты OutOfMemoryError, сохранив безопасный запас для системы.`}
            >
              <button type="button" class="btn btn-secondary btn-small" onClick={() => fix('memory')}>
                Выделить {formatGb(rec)}
              </button>
            </Tooltip>
          }
        />
        <MemoryBar activeMemoryMb={active} recommendedMemoryMb={rec} systemMemoryMb={sys} compact />
      </div>
      {preflight.profileOk ? null : (
        <PreflightRow
          icon={IconUser}
          label="Профиль: "
          text="Не выбран никнейм для запуска игры"
          ok={false}
          action={
            <button type="button" class="btn btn-secondary btn-small" onClick={actions.openLoginDialog}>
              Выбрать профиль
            </button>
          }
        />
      )}
    </section>
  );
}

const FOLDERS = [
  ['root', 'Корень'],
  ['mods', 'mods'],
  ['saves', 'saves'],
  ['screenshots', 'screenshots'],
  ['logs', 'logs'],
];

function ServerCard({ pack }) {
  const { state, actions } = useApp();
  const title = <h2 class="card-title">Сервер сборки</h2>;
  if (!hasCommunityServer(pack)) {
    return (
      <section class="card">
        <div class="card-head">{title}</div>
        <p class="muted">
          Для этой сборки официальный сервер не указан — она рассчитана на одиночную игру или локальную сеть.
        </p>
      </section>
    );
  }
  const { host, port, name } = pack.server;
  const key = serverKey(host, port);
  const address = serverAddressLabel(host, port);
  const badge = serverBadge(state.serverStatuses[key]);
  const pinging = Boolean(state.pinging[key]);
  const copied = state.copiedAddress === address;
  return (
    <section class="card">
      <div class="card-head">
        {title}
        <span class={`badge badge-${badge.tone} server-badge`}>
          <span class={`dot dot-${badge.tone}`} />
          {badge.text}
        </span>
      </div>
      <div class="server-name">{name}</div>
      <div class="server-address-row">
        <span class="server-address mono">{address}</span>
        <Tooltip text="Скопировать адрес" placement="top">
          <button
            type="button"
            class="icon-btn"
            aria-label="Скопировать адрес"
            onClick={() => actions.copyServerAddress(address)}
          >
            {copied ? <IconCheck size={15} class="tone-ok" /> : <IconCopy size={15} />}
          </button>
        </Tooltip>
        <Tooltip text="Обновить пинг" placement="top">
          <button
            type="button"
            class="icon-btn"
            aria-label="Обновить пинг"
            disabled={pinging}
            onClick={() => actions.refreshServerStatus(host, port ?? null)}
          >
            <IconActivity size={15} class={pinging ? 'spin' : ''} />
          </button>
        </Tooltip>
      </div>
      {state.settings ? (
        <label class="check">
          <input
            type="checkbox"
            checked={Boolean(state.settings.autoJoinServer)}
            onChange={(e) => actions.setAutoJoin(e.currentTarget.checked)}
          />
          <span>Автоподключение при запуске игры</span>
        </label>
      ) : null}
    </section>
  );
}

function LatestNews({ pack }) {
  const { state, actions } = useApp();
  const items = packNewsItems(state.news, pack.key);
  const toNews = () => actions.setPackTab('news');
  return (
    <section class="card">
      <div class="card-head">
        <h2 class="card-title">Последние новости сборки</h2>
        {items.length > 2 ? (
          <button type="button" class="link-btn" onClick={toNews}>
            Все записи ({items.length})
          </button>
        ) : null}
      </div>
      {items.length === 0 ? (
        <p class="muted">Для этой сборки пока нет опубликованных новостей.</p>
      ) : (
        <div class="news-list">
          {items.slice(0, 2).map((item) => (
            <NewsItem key={item.id} item={item} compact onReadMore={toNews} />
          ))}
        </div>
      )}
    </section>
  );
}

// `failed`: an error card shows above; "all ready" would contradict it.
export function PackOverviewTab({ pack, preflight, failed = false }) {
  const { actions } = useApp();
  const about = pack.description || pack.summary || 'Описание не указано.';
  const installed = Boolean(pack.installedVersion);
  return (
    <div class="overview">
      {preflight && !(failed && preflight.allReady) ? <PreflightPanel pack={pack} preflight={preflight} /> : null}
      <div class="overview-grid">
        <div class="overview-column">
          <section class="card">
            <div class="card-head">
              <h2 class="card-title">О сборке</h2>
            </div>
            <p class="about-text">{about}</p>
            <div class="about-facts">
              <span class="chip">
                <IconCpu size={13} />
                Рекомендуется {formatGb(pack.recommendedMemoryMb)} ОЗУ
              </span>
              <span class="chip">{pack.source?.official ? 'Официальный каталог' : 'Свой репозиторий'}</span>
            </div>
          </section>
          <LatestNews pack={pack} />
        </div>
        <div class="overview-column">
          <ServerCard pack={pack} />
          <section class="card">
            <div class="card-head">
              <h2 class="card-title">Быстрый доступ к папкам экземпляра</h2>
            </div>
            {installed ? null : <p class="muted">Папки экземпляра появятся после установки сборки.</p>}
            <div class="folder-buttons">
              {FOLDERS.map(([subfolder, label]) => (
                <button
                  key={subfolder}
                  type="button"
                  class="btn btn-secondary btn-small"
                  disabled={!installed}
                  onClick={() => actions.openPackFolder(pack.key, subfolder)}
                >
                  <IconFolder size={14} />
                  <span class={subfolder === 'root' ? '' : 'mono-label'}>{label}</span>
                </button>
              ))}
            </div>
          </section>
        </div>
      </div>
    </div>
  );
}
