// A bar of an operation's share done, or a pulse while the share is unknown (null).
export function ProgressBar({ percent, class: cls = 'progress-bar' }) {
  return (
    <span class={cls}>
      {percent === null ? (
        <span class="progress-pulse" />
      ) : (
        <span class="progress-fill" style={{ width: `${percent}%` }} />
      )}
    </span>
  );
}
