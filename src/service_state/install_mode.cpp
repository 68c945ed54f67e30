/*
 * Maps an install mode to its text, and tells the mode from an executable path by whether a
 * regular uninstall file sits in the same folder.
 */
#include "service_state/install_mode.h"

#include <system_error>

namespace vexa {

std::string_view install_mode_text(InstallMode mode) {
  switch (mode) {
    case InstallMode::portable:
      return "portable";
    case InstallMode::installer:
      return "installer";
    case InstallMode::manual:
      // manual falls through to the return below the switch, which also covers any value outside
      // the enum.
      break;
  }
  return "manual";
}

InstallInfo detect_install_mode(const std::optional<std::filesystem::path>& executable) {
  InstallInfo info;
  // With no path the defaults stay: manual, and no auto-install.
  if (!executable || executable->empty()) return info;
  info.executable = executable;
  info.can_auto_install = true;
  std::error_code ec;
  // A folder or a broken link with that name does not count.
  auto status = std::filesystem::status(executable->parent_path() / kUninstallerName, ec);
  // Any status error counts as no uninstaller, which makes the copy portable.
  info.mode = !ec && std::filesystem::is_regular_file(status) ? InstallMode::installer : InstallMode::portable;
  return info;
}

}  // namespace vexa
