#pragma once
// Installation of a downloaded release: the update script is written and started, then
// the launcher ends so that the script can replace it.
#include "launcher_updater/updater.h"

namespace vexa::launcher_updater {

// Starts the installation and asks the application to end. Refuses a release whose
// file the release listing gave no SHA-256 for, and a file that no longer matches its
// size and digest (the state then goes back to "available"). Sets no phase of its own
// otherwise. A second call while one is starting is refused.
Status install_update(UpdaterState& updater);

// The refusal of a release that cannot be verified; none when its asset has a digest.
std::optional<UserError> unverified_release_error(const LauncherUpdateState& state);

}  // namespace vexa::launcher_updater
