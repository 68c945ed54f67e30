import { IconAlert, IconInfo } from './icons.jsx';
import { Words } from './Words.jsx';

// `tone` "neutral" tells of something the player chose (a cancellation): calm colours and
// a polite announcement instead of an alarm.
export function ErrorCard({ error, onRetry, retryLabel = 'Повторить', tone = 'danger' }) {
  if (!error) return null;
  const neutral = tone === 'neutral';
  const Icon = neutral ? IconInfo : IconAlert;
  return (
    <div class={`error-card${neutral ? ' error-card-neutral' : ''}`} role={neutral ? 'status' : 'alert'}>
      <Icon size={18} class="error-card-icon" />
      <div class="error-card-body">
        <div class="error-card-title">{error.title}</div>
        <div class="error-card-message">
          <Words text={error.message} />
        </div>
        {error.hint ? (
          <div class="error-card-hint">
            <Words text={error.hint} />
          </div>
        ) : null}
      </div>
      {onRetry ? (
        <button type="button" class="btn btn-secondary" onClick={onRetry}>
          {retryLabel}
        </button>
      ) : null}
    </div>
  );
}
