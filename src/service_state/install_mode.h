#pragma once
// How this copy of the launcher was put on the machine, which decides how it can
// update itself. A copy that an installer placed has an "uninstall" program beside
// its executable (the installer leaves it there to remove the copy again); any other
// copy whose executable is known is portable; without a known executable path the
// copy cannot install updates itself.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vexa {

enum class InstallMode { portable, installer, manual };
std::string_view install_mode_text(InstallMode mode);

struct InstallInfo {
  InstallMode mode = InstallMode::manual;
  bool can_auto_install = false;
  std::optional<std::filesystem::path> executable;
};

// The name of the file whose presence beside the executable marks an installed copy.
inline constexpr std::string_view kUninstallerName = "uninstall";

InstallInfo detect_install_mode(const std::optional<std::filesystem::path>& executable);

}  // namespace vexa
