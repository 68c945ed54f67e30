#include "platform/executable.h"

#include <cstdlib>
#include <system_error>

namespace vexa::platform {

std::optional<std::filesystem::path> current_executable() {
  std::error_code ec;
  // A program started from an AppImage runs from the image's read-only mount; the
  // file the player keeps (and that an update replaces) is the image, which its
  // runtime names in APPIMAGE.
  if (const char* image = std::getenv("APPIMAGE")) {
    const std::filesystem::path path(image);
    if (path.is_absolute() && std::filesystem::is_regular_file(path, ec)) return path;
  }
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace vexa::platform
