import { useEffect, useRef, useState } from 'preact/hooks';
import { formatGb, requiredJavaForMinecraft } from '../lib/format.js';
import { MEMORY_STEP_MB, MIN_MEMORY_MB, unsavedRefusal } from '../lib/settings_screen.js';
import { hasOverrides, machineMemoryMb, memorySliderMax, packMemoryMb, packOverride } from '../lib/state.js';
import { useApp, useJavaList } from './context.js';
import { MemoryBar } from './MemoryBar.jsx';
import { FieldRefusal, refusalAttributes } from './settings_parts.jsx';
import { Tooltip } from './Tooltip.jsx';

function MemorySection({ pack, preflight }) {
  const { state, actions } = useApp();
  const override = packOverride(state, pack.key);
  const stored = packMemoryMb(state, pack);
  const machine = machineMemoryMb(state);
  const max = memorySliderMax(machine);
  // The slider shows its position while it moves; each committed position is saved.
  // Once the save has answered the stored value shows again, so a refused value does
  // not stay on screen; a newer movement keeps its own position.
  const [moving, setMoving] = useState(null);
  const movement = useRef(0);
  useEffect(() => setMoving(null), [stored, pack.key]);
  const shown = moving ?? stored;
  const recommended = preflight?.recommendedMemoryMb ?? pack.recommendedMemoryMb;
  const own = override?.memoryMb !== null && override?.memoryMb !== undefined;

  const save = (memoryMb) => {
    const mine = movement.current;
    actions.savePackOverrideQuietly(pack.key, { memoryMb }).then(() => {
      if (movement.current === mine) setMoving(null);
    });
  };
  const saveRecommended = () =>
    actions.savePackOverride(pack.key, { memoryMb: recommended }).catch((err) => actions.showToast(err.message, 'warn'));

  return (
    <div class="param">
      <div class="param-head">
        <span class="param-label">Оперативная память (ОЗУ)</span>
        <span class="param-value">
          <span class="mono">
            {shown} МБ ({formatGb(shown)})
          </span>{' '}
          <span class="muted">{own ? '· своё значение' : '· по умолчанию'}</span>
        </span>
      </div>
      <input
        class="slider"
        type="range"
        min={MIN_MEMORY_MB}
        max={max}
        step={MEMORY_STEP_MB}
        value={Math.min(shown, max)}
        aria-label="Оперативная память (ОЗУ)"
        onInput={(e) => {
          movement.current += 1;
          setMoving(Number(e.currentTarget.value));
        }}
        onChange={(e) => save(Number(e.currentTarget.value))}
      />
      <div class="param-row">
        <span class="muted">
          Рекомендация сборки: <span class="mono">{pack.recommendedMemoryMb} МБ</span>
        </span>
        <Tooltip
          wide
          placement="top"
          align="right"
          text={`Для стабильного FPS в «${pack.name}» оптимально ${formatGb(recommended)} из ${formatGb(machine)} ОЗУ вашего ПК — с запасом для операционной системы.`}
        >
          <button type="button" class="btn btn-secondary btn-small" onClick={saveRecommended}>
            Поставить рекомендуемые {formatGb(recommended)}
          </button>
        </Tooltip>
      </div>
      <MemoryBar activeMemoryMb={shown} recommendedMemoryMb={recommended} systemMemoryMb={machine} />
    </div>
  );
}

function JavaSection({ pack }) {
  const { state, actions } = useApp();
  const javaList = useJavaList();
  const chosen = packOverride(state, pack.key)?.javaPath ?? '';
  return (
    <div class="param">
      <label class="param-label" for="pack-java">
        Среда выполнения Java
      </label>
      <select
        id="pack-java"
        class="input select"
        value={chosen}
        onChange={(e) => actions.savePackOverrideQuietly(pack.key, { javaPath: e.currentTarget.value || null })}
      >
        <option value="">
          Авто / из общих настроек (рекомендуемая Java {requiredJavaForMinecraft(pack.minecraft)})
        </option>
        {javaList.map((java) => (
          <option key={java.path} value={java.path}>
            Java {java.majorVersion} ({java.version}) · {java.managed ? 'VexaLauncher' : 'Системная'}
          </option>
        ))}
      </select>
    </div>
  );
}

function JvmSection({ pack }) {
  const { state, actions } = useApp();
  const globalArgs = state.settings?.extraJvmArgs;
  const stored = packOverride(state, pack.key)?.extraJvmArgs ?? '';
  const refusal = unsavedRefusal(state.packJvmRefusal, state.packJvmField, stored);
  const save = (e) => {
    e.preventDefault();
    actions.savePackJvmArgs(pack.key);
  };
  return (
    <form class="param" onSubmit={save}>
      <label class="param-label" for="pack-jvm">
        Дополнительные JVM-аргументы для этой сборки
      </label>
      <div class="param-row">
        <input
          id="pack-jvm"
          class="input mono grow"
          type="text"
          spellcheck={false}
          autocomplete="off"
          placeholder={
            globalArgs ? `По умолчанию: ${globalArgs}` : 'Например: -Dfile.encoding=UTF-8 -Dfml.readTimeout=120'
          }
          value={state.packJvmField}
          onInput={(e) => actions.setPackJvmField(e.currentTarget.value)}
          {...refusalAttributes('pack-jvm-refusal', refusal)}
        />
        <button type="submit" class="btn btn-primary">
          Сохранить
        </button>
      </div>
      {refusal ? <FieldRefusal id="pack-jvm-refusal" text={refusal} /> : null}
    </form>
  );
}

// The tab "Параметры", shown with the settings loaded.
export function PackParamsTab({ pack, preflight }) {
  const { state, actions } = useApp();
  if (!state.settings) return null;
  const reset = () => actions.resetPackOverride(pack.key).catch((err) => actions.showToast(err.message, 'warn'));
  return (
    <section class="card params">
      <div class="card-head">
        <div>
          <h2 class="card-title">Индивидуальные параметры запуска</h2>
          <p class="muted">Переопределяют глобальные настройки только для «{pack.name}».</p>
        </div>
        {hasOverrides(packOverride(state, pack.key)) ? (
          <button type="button" class="btn btn-secondary btn-small" onClick={reset}>
            Сбросить к общим
          </button>
        ) : null}
      </div>
      <MemorySection pack={pack} preflight={preflight} />
      <JavaSection pack={pack} />
      <JvmSection pack={pack} />
    </section>
  );
}
