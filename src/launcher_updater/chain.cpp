/*
 * Drives a launcher update from check through download to installation, keeping shared progress in
 * UpdaterState, which is changed through change or change_if and read through snapshot. Both
 * run_update_check and run_update_download end in auto_install_step. That step installs only when
 * the update is downloaded, auto-install is allowed and no operations or games are running.
 * Failures are written into the state as well as returned.
 */
#include "launcher_updater/chain.h"

#include <chrono>

#include "http/url.h"
#include "launcher_updater/check.h"
#include "launcher_updater/download.h"
#include "launcher_updater/install.h"

namespace vexa::launcher_updater {

namespace {

// Lets the page show "installing" before the launcher disappears.
constexpr std::chrono::milliseconds kInstallPause{900};

LauncherUpdateState set_error(UpdaterState& updater, const UserError& error) {
  return updater.change([&](LauncherUpdateState& s) {
    s.phase = UpdatePhase::error;
    s.error = error.text();
  });
}

bool ready_to_install(const LauncherUpdateState& s) { return s.phase == UpdatePhase::downloaded && s.can_auto_install; }

}  // namespace

Status auto_install_step(UpdaterState& updater, const LauncherUpdateState& s, const RunningWork& work) {
  // Not being ready, or work still running, returns success with nothing done, so a later call can
  // still install.
  if (!ready_to_install(s) || has_running_work(work.operations, work.games)) return {};
  if (auto refused = unverified_release_error(s)) {
    set_error(updater, *refused);
    return fail(*refused);
  }
  // Testing the phase and switching to "installing" are one step: one installation only.
  auto switched = updater.change_if(ready_to_install, [](LauncherUpdateState& state) {
    state.phase = UpdatePhase::installing;
    state.error.reset();
  });
  if (!switched) return {};
  (void)updater.clock().sleep_for(new_cancel_token(), kInstallPause);
  auto installed = install_update(updater);
  if (!installed) set_error(updater, installed.error());
  return installed;
}

LauncherUpdateState run_update_check(UpdaterState& updater, const RunningWork& work) {
  const auto checked = check_for_update(updater);
  // Downloads only when an update is available, may install itself and has an asset.
  if (checked.phase == UpdatePhase::available && checked.can_auto_install && checked.asset) {
    (void)download_update(updater);  // its outcome is in the state
  }
  (void)auto_install_step(updater, updater.snapshot(), work);
  return updater.snapshot();
}

Result<LauncherUpdateState> run_update_download(UpdaterState& updater, const RunningWork& work) {
  auto downloaded = download_update(updater);
  if (!downloaded) return fail(downloaded.error());
  if (auto installed = auto_install_step(updater, *downloaded, work); !installed) return fail(installed.error());
  return updater.snapshot();
}

std::string release_page_to_open(const LauncherUpdateState& s) {
  if (s.release_url) {
    auto url = http::Url::parse(*s.release_url);
    // Needs https on the repository host with no port or credentials, and a path that is the
    // repository path or lies under it: a path that continues the repository path with anything
    // but '/' is refused.
    const bool in_repository = url && url->scheme() == "https" && url->host() == kRepositoryHost && !url->port() &&
                               url->user().empty() && !url->has_password() &&
                               (url->path() == kRepositoryPath || (url->path().starts_with(kRepositoryPath) &&
                                                                   url->path()[kRepositoryPath.size()] == '/'));
    if (in_repository) return url->text();
  }
  // No URL, an unparsable one or one outside the repository all lead here.
  return std::string(kReleasesPageUrl);
}

}  // namespace vexa::launcher_updater
