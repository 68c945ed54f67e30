// Building blocks of the settings screen: its cards, check boxes and local fields.
import { useEffect, useRef, useState } from 'preact/hooks';
import { unsavedRefusal } from '../lib/settings_screen.js';
import { useBroughtIntoView } from './into_view.js';

export function SettingsCard({ icon: Icon, title, subtitle = null, actions = null, class: cls = '', children }) {
  return (
    <section class={`settings-card ${cls}`}>
      <header class="settings-card-head">
        {Icon ? (
          <span class="settings-card-icon">
            <Icon size={17} />
          </span>
        ) : null}
        <div class="settings-card-titles">
          <h2>{title}</h2>
          {subtitle ? <div class="settings-card-subtitle">{subtitle}</div> : null}
        </div>
        {actions ? <div class="settings-card-actions">{actions}</div> : null}
      </header>
      <div class="settings-card-body">{children}</div>
    </section>
  );
}

export function CheckRow({ checked, onChange, children }) {
  return (
    <label class="form-check">
      <input type="checkbox" checked={Boolean(checked)} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span class="form-check-box" aria-hidden="true" />
      <span class="form-check-text">{children}</span>
    </label>
  );
}

// A local field that starts from a stored value and starts again from it whenever that
// value changes; edits stay local until a button saves them.
export function useStoredField(stored) {
  const [value, setValue] = useState(stored);
  useEffect(() => setValue(stored), [stored]);
  return [value, setValue];
}

// A one-line text field in the monospaced face (paths, addresses, arguments).
export function MonoField({ value, onValue, ...rest }) {
  return (
    <input
      class="form-input mono"
      type="text"
      spellcheck={false}
      value={value}
      onInput={(e) => onValue(e.currentTarget.value)}
      {...rest}
    />
  );
}

// The refusal of a local field's last save, kept while the field differs from the stored
// value; a field brought back to the stored value drops it. Answers the text to show
// (or null) and the setter for a save's outcome.
export function useFieldRefusal(field, stored) {
  const [refusal, setRefusal] = useState(null);
  useEffect(() => {
    if (field === stored) setRefusal(null);
  }, [field, stored]);
  return [unsavedRefusal(refusal, field, stored), setRefusal];
}

// A refused save beside its field: the field below it still holds what was not saved. It
// comes into view whole when it appears, when its text changes and when its tab is shown
// again, also at the bottom of a short window, where the pack's footer would cover it.
export function FieldRefusal({ id, text }) {
  const ref = useRef(null);
  useBroughtIntoView(ref, text);
  return (
    <p class="field-refusal" id={id} ref={ref}>
      <strong>Не сохранено.</strong> {text}
    </p>
  );
}

// What a field with a shown refusal carries for assistive technology.
export const refusalAttributes = (id, text) => (text ? { 'aria-invalid': 'true', 'aria-describedby': id } : {});
