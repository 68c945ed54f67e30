#include "platform/executable.h"

#include <cstdlib>
#include <system_error>

namespace vexa::platform {

namespace fs = std::filesystem;

namespace {

// `file` lies below `folder`, component by component.
bool lies_below(const fs::path& folder, const fs::path& file) {
  auto f = file.begin();
  for (const auto& part : folder) {
    if (f == file.end() || *f != part) return false;
    ++f;
  }
  return f != file.end();
}

// A program started from an AppImage runs from the image's read-only mount; the file the
// player keeps (and that an update replaces) is the image, which its runtime names in
// APPIMAGE, with the mount point in APPDIR. Programs that such a program starts inherit
// both, so the image is this program's only when this program lies below that mount
// point: otherwise an update would replace another application's file.
std::optional<fs::path> running_image(const fs::path& self) {
  const char* image = std::getenv("APPIMAGE");
  const char* mount = std::getenv("APPDIR");
  if (image == nullptr || mount == nullptr) return std::nullopt;
  const fs::path image_path(image);
  const fs::path mount_path(mount);
  if (!image_path.is_absolute() || !mount_path.is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(image_path, ec)) return std::nullopt;
  const fs::path mount_point = fs::canonical(mount_path, ec);
  if (ec || !fs::is_directory(mount_point, ec) || !lies_below(mount_point, self)) return std::nullopt;
  return image_path;
}

}  // namespace

std::optional<fs::path> current_executable() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty() || !self.is_absolute()) return std::nullopt;
  if (auto image = running_image(self)) return image;
  return self;
}

}  // namespace vexa::platform
