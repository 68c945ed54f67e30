#pragma once
#include <filesystem>
#include <optional>

namespace vexa::platform {

// The absolute path of the running program (the AppImage it runs from, when it runs from
// one), or none when the system cannot tell.
std::optional<std::filesystem::path> current_executable();

}  // namespace vexa::platform
