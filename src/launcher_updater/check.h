#pragma once
// The release check against the launcher repository's latest release on GitHub.
#include "launcher_updater/updater.h"

namespace vexa::launcher_updater {

// Checks for a newer release and answers the state after the check. Never fails: a
// failure ends in the phase "error" with its text. While a check, a download or an
// installation is under way it answers the state unchanged, without a request.
LauncherUpdateState check_for_update(UpdaterState& updater);

}  // namespace vexa::launcher_updater
