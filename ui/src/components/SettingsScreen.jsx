import { formatGb } from '../lib/format.js';
import {
  AFTER_LAUNCH_CHOICES,
  JVM_PRESETS,
  MEMORY_STEP_MB,
  MIN_MEMORY_MB,
  RESOLUTION_PRESETS,
  THEME_CHOICES,
  defaultMemoryShown,
  javaRowLabel,
  mergeJvmArgs,
  themeHeading,
} from '../lib/settings_screen.js';
import { sourceRows } from '../lib/catalog.js';
import { machineMemoryMb, memorySliderMax } from '../lib/state.js';
import { useApp, useJavaList } from './context.js';
import { IconPlus, IconSettings, IconTerminal } from './icons.jsx';
import { IconCup, IconFolder, IconGitBranch, IconMemory, IconPalette, IconPulse, IconSearch, IconTrash } from './icons_files.jsx';
import { MemoryBar } from './MemoryBar.jsx';
import {
  CheckRow,
  FieldRefusal,
  MonoField,
  SettingsCard,
  refusalAttributes,
  useFieldRefusal,
  useStoredField,
} from './settings_parts.jsx';
import { Tooltip } from './Tooltip.jsx';
import { UpdateCard } from './UpdateCard.jsx';
import { Words } from './Words.jsx';
import '../styles/settings.css';

function AppearanceCard({ state, actions }) {
  const { settings } = state;
  return (
    <SettingsCard icon={IconPalette} title="Внешний вид и поведение">
      <div class="form-group">
        <div class="form-label">{themeHeading(state.systemTheme)}</div>
        <div class="segmented" role="group" aria-label="Тема оформления">
          {THEME_CHOICES.map((choice) => (
            <button
              key={choice.value}
              type="button"
              class={`segmented-btn${settings.theme === choice.value ? ' is-on' : ''}`}
              aria-pressed={settings.theme === choice.value ? 'true' : 'false'}
              onClick={() => actions.settingsChange({ theme: choice.value })}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </div>
      <div class="form-group">
        <label class="form-label" for="settings-after-launch">
          После запуска Minecraft
        </label>
        <select
          id="settings-after-launch"
          class="form-select"
          value={settings.afterLaunch}
          onChange={(e) => actions.settingsChange({ afterLaunch: e.currentTarget.value })}
        >
          {AFTER_LAUNCH_CHOICES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </div>
      <div class="form-checks">
        <CheckRow checked={settings.resizableWindow} onChange={actions.setResizableWindow}>
          Разрешить изменение размера окна лаунчера
        </CheckRow>
        <CheckRow checked={settings.autoJoinServer} onChange={(on) => actions.settingsChange({ autoJoinServer: on })}>
          Автоподключение к серверу сборки при запуске
        </CheckRow>
        <CheckRow
          checked={settings.fullVerifyOnLaunch}
          onChange={(on) => actions.settingsChange({ fullVerifyOnLaunch: on })}
        >
          Проверять SHA-256 всех файлов перед каждым запуском (по умолчанию скачивание идёт только при выходе новой
          версии)
        </CheckRow>
      </div>
    </SettingsCard>
  );
}

function MemoryField({ state, actions }) {
  const machineMb = machineMemoryMb(state);
  const sliderMax = memorySliderMax(machineMb);
  const stored = defaultMemoryShown(state.settings, machineMb);
  const [memory, setMemory] = useStoredField(stored);
  const read = (e) => Number(e.currentTarget.value);
  return (
    <div class="form-group">
      <div class="form-label-row">
        <label class="form-label" for="settings-memory">
          Выделяемая ОЗУ по умолчанию
        </label>
        <span class="form-value mono">
          {memory} МБ ({formatGb(memory)})
        </span>
      </div>
      <input
        id="settings-memory"
        class="form-range"
        type="range"
        min={MIN_MEMORY_MB}
        max={sliderMax}
        step={MEMORY_STEP_MB}
        value={Math.min(memory, sliderMax)}
        onInput={(e) => setMemory(read(e))}
        onPointerUp={(e) => actions.saveDefaultMemory(read(e), true)}
        onKeyUp={(e) => {
          // Only a key that moved the slider saves.
          if (read(e) !== stored) actions.saveDefaultMemory(read(e), false);
        }}
      />
      <MemoryBar activeMemoryMb={memory} systemMemoryMb={machineMb} compact />
    </div>
  );
}

function ResolutionField({ state, actions }) {
  const { resolution } = state.settings;
  const [width, setWidth] = useStoredField(String(resolution.width));
  const [height, setHeight] = useStoredField(String(resolution.height));
  return (
    <div class="form-group">
      <div class="form-label">Разрешение окна игры</div>
      <div class="resolution-row">
        <input
          class="form-input form-number mono"
          type="number"
          min="640"
          max="7680"
          aria-label="Ширина окна игры"
          value={width}
          onInput={(e) => setWidth(e.currentTarget.value)}
        />
        <span class="resolution-times">×</span>
        <input
          class="form-input form-number mono"
          type="number"
          min="480"
          max="4320"
          aria-label="Высота окна игры"
          value={height}
          onInput={(e) => setHeight(e.currentTarget.value)}
        />
        <button
          type="button"
          class="btn btn-secondary"
          onClick={() => actions.saveResolution(width, height, 'Разрешение окна сохранено')}
        >
          Применить
        </button>
        <div class="resolution-presets">
          {RESOLUTION_PRESETS.map((p) => (
            <button
              key={p.width}
              type="button"
              class={`chip mono${resolution.width === p.width && resolution.height === p.height ? ' is-on' : ''}`}
              onClick={() => {
                setWidth(String(p.width));
                setHeight(String(p.height));
                actions.saveResolution(p.width, p.height);
              }}
            >
              {p.width}×{p.height}
            </button>
          ))}
        </div>
      </div>
      <CheckRow checked={resolution.fullscreen} onChange={actions.setFullscreen}>
        Запускать в полноэкранном режиме
      </CheckRow>
    </div>
  );
}

function InstallDirField({ state, actions }) {
  const { installDir } = state.settings;
  const defaultDir = state.appInfo?.defaultInstallDir;
  return (
    <div class="form-group">
      <label class="form-label" for="settings-install-dir">
        Папка для сборок, Minecraft и Java
      </label>
      <div class="form-row">
        <input id="settings-install-dir" class="form-input mono" type="text" readOnly value={installDir} />
        <button type="button" class="btn btn-secondary" onClick={actions.pickInstallDir}>
          <IconFolder size={15} />
          Выбрать…
        </button>
        {state.appInfo && defaultDir && installDir !== defaultDir ? (
          <button type="button" class="btn btn-secondary" onClick={() => actions.resetInstallDir(defaultDir)}>
            Сброс
          </button>
        ) : null}
      </div>
    </div>
  );
}

function JvmField({ state, actions }) {
  const stored = state.settings.extraJvmArgs ?? '';
  const [args, setArgs] = useStoredField(stored);
  const [refusal, setRefusal] = useFieldRefusal(args, stored);
  const save = async () => setRefusal(await actions.saveJvmArgs(args));
  return (
    <div class="form-group">
      <label class="form-label" for="settings-jvm">
        Дополнительные JVM-аргументы по умолчанию
      </label>
      <div class="form-row">
        <MonoField
          id="settings-jvm"
          placeholder="-Dfile.encoding=UTF-8 -Dfml.readTimeout=120"
          value={args}
          onValue={setArgs}
          {...refusalAttributes('settings-jvm-refusal', refusal)}
        />
        <button type="button" class="btn btn-secondary" onClick={save}>
          Сохранить
        </button>
      </div>
      {refusal ? <FieldRefusal id="settings-jvm-refusal" text={refusal} /> : null}
      <div class="chips">
        {JVM_PRESETS.map((preset) => (
          <Tooltip key={preset.label} text={preset.tooltip} placement="bottom" align="left">
            <button type="button" class="chip" onClick={() => setArgs(mergeJvmArgs(args, preset.args))}>
              {preset.label}
            </button>
          </Tooltip>
        ))}
      </div>
    </div>
  );
}

function MemoryCard({ state, actions }) {
  return (
    <SettingsCard icon={IconMemory} title="Память, разрешение окна и папка данных">
      <MemoryField state={state} actions={actions} />
      <ResolutionField state={state} actions={actions} />
      <InstallDirField state={state} actions={actions} />
      <JvmField state={state} actions={actions} />
    </SettingsCard>
  );
}

function JavaCard({ state, actions }) {
  const javaList = useJavaList();
  const stored = state.settings.javaPath ?? '';
  const [path, setPath] = useStoredField(stored);
  const browse = async () => {
    const chosen = await actions.browseJava();
    if (chosen) setPath(chosen);
  };
  return (
    <SettingsCard
      icon={IconCup}
      title="Java Runtime"
      actions={
        <button type="button" class="btn btn-secondary" onClick={actions.findJava}>
          <IconSearch size={15} />
          Найти Java
        </button>
      }
    >
      <div class="form-row">
        <MonoField
          aria-label="Путь к Java"
          placeholder="Автоматически (лаунчер сам подготовит совместимую Java)"
          value={path}
          onValue={setPath}
        />
        <button type="button" class="btn btn-secondary" onClick={browse}>
          Обзор…
        </button>
        <button type="button" class="btn btn-primary" onClick={() => actions.checkJava(path)}>
          Проверить
        </button>
      </div>
      {javaList.length ? (
        <ul class="java-list">
          {javaList.map((java) => {
            const chosen = java.path === state.settings.javaPath;
            return (
              <li key={java.path} class={`java-row${chosen ? ' is-chosen' : ''}`}>
                <div class="java-row-text">
                  <div class="java-row-label">{javaRowLabel(java)}</div>
                  <div class="java-row-path mono">{java.path}</div>
                </div>
                <button
                  type="button"
                  class={`btn btn-small ${chosen ? 'btn-primary' : 'btn-secondary'}`}
                  aria-pressed={chosen ? 'true' : 'false'}
                  onClick={() => actions.chooseJava(java)}
                >
                  {chosen ? 'Выбрана' : 'Выбрать'}
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </SettingsCard>
  );
}

function SourcesCard({ state, actions }) {
  const [url, setUrl] = useStoredField(state.settings.catalogUrl ?? '');
  const rows = sourceRows(state.settings, state.catalog, state.catalogLoading);
  return (
    <SettingsCard
      icon={IconGitBranch}
      title="Источники сборок GitHub"
      actions={
        <button type="button" class="btn btn-secondary" onClick={actions.openAddRepository}>
          <IconPlus size={15} />
          Добавить GitHub
        </button>
      }
    >
      <div class="form-group">
        <label class="form-label" for="settings-catalog-url">
          Адрес официального каталога (catalog.json)
        </label>
        <div class="form-row">
          <MonoField id="settings-catalog-url" value={url} onValue={setUrl} />
          <button type="button" class="btn btn-secondary" onClick={() => actions.saveCatalogUrl(url)}>
            Сохранить
          </button>
        </div>
      </div>
      {rows.length ? (
        <ul class="repo-list">
          {rows.map((row) => (
            <li key={row.key} class="repo-row">
              <div class="repo-row-text">
                <div class="repo-row-name">{row.name}</div>
                <div class="repo-row-line mono">{row.line}</div>
                {row.status ? (
                  <div class={`repo-row-status tone-${row.status.tone}`}>
                    <Words text={row.status.text} />
                  </div>
                ) : null}
              </div>
              {row.official ? null : (
                <Tooltip text={`Удалить репозиторий ${row.repo}`} placement="top" align="right">
                  <button
                    type="button"
                    class="icon-btn icon-btn-danger"
                    aria-label={`Удалить репозиторий ${row.repo}`}
                    onClick={() => actions.removeRepositoryFromSettings(row.repo)}
                  >
                    <IconTrash size={15} />
                  </button>
                </Tooltip>
              )}
            </li>
          ))}
        </ul>
      ) : null}
    </SettingsCard>
  );
}

function DiagnosticsCard({ actions }) {
  return (
    <SettingsCard
      icon={IconPulse}
      title="Диагностика и журнал"
      subtitle="Экспорт обезличенного JSON-отчёта с конфигурацией Java, последними логами и состоянием сборок."
    >
      <div class="form-row">
        <button type="button" class="btn btn-primary" onClick={actions.exportDiagnostics}>
          Экспорт отчёта
        </button>
        <button
          type="button"
          class="btn btn-secondary"
          onClick={actions.openConsole}
        >
          <IconTerminal size={15} />
          Открыть консоль
        </button>
      </div>
    </SettingsCard>
  );
}

// The global settings: shown once the settings are loaded.
export function SettingsScreen() {
  const { state, actions } = useApp();
  if (!state.settings) return null;
  const props = { state, actions };
  return (
    <div class="settings-screen">
      <header class="settings-head">
        <span class="settings-head-icon">
          <IconSettings size={20} />
        </span>
        <div>
          <h1>Глобальные настройки лаунчера</h1>
          <p>
            Общие параметры по умолчанию для всех сборок. Индивидуальные значения ОЗУ, Java и JVM-аргументов можно
            переопределить во вкладке «Параметры» внутри любой сборки.
          </p>
        </div>
      </header>
      <UpdateCard />
      <AppearanceCard {...props} />
      <MemoryCard {...props} />
      <JavaCard {...props} />
      <SourcesCard {...props} />
      <DiagnosticsCard {...props} />
    </div>
  );
}
