#pragma once
// Starts an update script on its own, so that it outlives the launcher.
#include <expected>
#include <string>

#include "launcher_updater/scripts.h"

namespace vexa::launcher_updater {

// The system's error text when the script cannot be started.
std::expected<void, std::string> start_update_script(const ScriptLaunch& launch);

}  // namespace vexa::launcher_updater
