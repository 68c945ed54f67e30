#pragma once
// The update chain that runs without the player: check, then download when an update
// is available and this copy can install itself, then install when the download is
// complete and no game and no pack operation runs. It runs from the start-up task and
// from the check and download commands.
#include <string>

#include "launcher_updater/updater.h"
#include "service_state/operations.h"
#include "service_state/running_games.h"

namespace vexa::launcher_updater {

// What the automatic installation waits for.
struct RunningWork {
  const OperationsMap& operations;
  const RunningGames& games;
};

// The automatic installation step on the state `s`: when it is "downloaded", the copy
// can install itself and no work runs, the phase becomes "installing", a short pause
// lets the page show it, and the installation starts. A failure (a release without a
// digest among them) sets the phase "error" with its text and is answered.
Status auto_install_step(UpdaterState& updater, const LauncherUpdateState& s, const RunningWork& work);

// The whole chain from the check on; answers the state at its end.
LauncherUpdateState run_update_check(UpdaterState& updater, const RunningWork& work);

// The chain from the download on. Answers the download's own refusal or the failed
// installation's error; otherwise the state at the end.
Result<LauncherUpdateState> run_update_download(UpdaterState& updater, const RunningWork& work);

// The page to open for the release: the state's release address when it lies in the
// launcher's repository on GitHub (checked by host and path, not by text), else the
// repository's releases page.
std::string release_page_to_open(const LauncherUpdateState& s);

}  // namespace vexa::launcher_updater
