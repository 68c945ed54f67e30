import { updateCardModel } from '../lib/settings_screen.js';
import { useApp } from './context.js';
import { IconRefresh, Spinner } from './icons.jsx';
import { IconCloudDown, IconExternal } from './icons_files.jsx';
import { CheckRow, SettingsCard } from './settings_parts.jsx';
import { StableLabel } from './StableLabel.jsx';

const CHECK_LABELS = ['Проверить и обновить', 'Проверка…', 'Установка…'];

function ReleaseBlock({ release, actions }) {
  return (
    <div class="update-release">
      <div class="update-release-title">{release.title}</div>
      {release.asset ? (
        <div class="update-asset mono">
          {release.asset.name} · {release.asset.size}
        </div>
      ) : null}
      {release.notes ? <div class="update-notes">{release.notes}</div> : null}
      {release.action ? (
        <div class="update-release-actions">
          <button
            type="button"
            class="btn btn-primary"
            onClick={release.action.kind === 'install' ? actions.installLauncherUpdate : actions.downloadLauncherUpdate}
          >
            <IconCloudDown size={15} />
            {release.action.label}
          </button>
        </div>
      ) : null}
      {release.downloadedNote ? <div class="update-downloaded mono">{release.downloadedNote}</div> : null}
    </div>
  );
}

function DownloadBlock({ downloading, actions }) {
  return (
    <div class="update-download">
      <div class="update-download-line">
        <span class="mono">{downloading.text}</span>
        <button type="button" class="btn btn-secondary btn-small" onClick={actions.cancelLauncherUpdateDownload}>
          Отменить
        </button>
      </div>
      <div
        class="update-bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={downloading.percent}
        aria-label="Загрузка обновления"
      >
        <div class="update-bar-fill" style={{ width: `${downloading.percent}%` }} />
      </div>
    </div>
  );
}

// The launcher's own update: its phase, the release found and the download.
export function UpdateCard() {
  const { state, actions } = useApp();
  const m = updateCardModel(state.updateState, state.appInfo);
  return (
    <SettingsCard
      class="update-card"
      icon={IconCloudDown}
      title="Обновление VexaLauncher (GitHub Releases)"
      subtitle={<span class="mono">{m.versionLine}</span>}
      actions={
        <>
          <button type="button" class="btn btn-primary" disabled={m.checkDisabled} onClick={actions.checkLauncherUpdate}>
            {m.checkSpinning ? <Spinner size={15} /> : <IconRefresh size={15} />}
            <StableLabel text={m.checkLabel} options={CHECK_LABELS} />
          </button>
          <button type="button" class="btn btn-secondary" onClick={actions.openLauncherReleasePage}>
            <IconExternal size={15} />
            GitHub Releases
          </button>
        </>
      }
    >
      {m.note ? <p class="update-note">{m.note}</p> : null}
      {m.release ? <ReleaseBlock release={m.release} actions={actions} /> : null}
      {m.downloading ? <DownloadBlock downloading={m.downloading} actions={actions} /> : null}
      {m.error ? <p class="update-error">{m.error}</p> : null}
      <CheckRow
        checked={state.settings.autoCheckLauncherUpdates}
        onChange={(on) => actions.settingsChange({ autoCheckLauncherUpdates: on })}
      >
        Автоматически проверять и устанавливать обновления VexaLauncher при запуске
      </CheckRow>
    </SettingsCard>
  );
}
