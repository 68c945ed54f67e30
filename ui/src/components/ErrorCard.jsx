import { IconAlert } from './icons.jsx';

export function ErrorCard({ error, onRetry, retryLabel = 'Повторить' }) {
  if (!error) return null;
  return (
    <div class="error-card" role="alert">
      <IconAlert size={18} class="error-card-icon" />
      <div class="error-card-body">
        <div class="error-card-title">{error.title}</div>
        <div class="error-card-message">{error.message}</div>
        {error.hint ? <div class="error-card-hint">{error.hint}</div> : null}
      </div>
      {onRetry ? (
        <button type="button" class="btn btn-secondary" onClick={onRetry}>
          {retryLabel}
        </button>
      ) : null}
    </div>
  );
}
