#pragma once
#include <filesystem>
#include <optional>

namespace vexa::platform {

// The launcher's per-user data folder: $XDG_DATA_HOME/VexaLauncher, else
// ~/.local/share/VexaLauncher. None when neither variable gives an absolute path.
std::optional<std::filesystem::path> data_dir();

// The user's home folder from HOME, else the password database.
std::optional<std::filesystem::path> home_dir();

}  // namespace vexa::platform
