/*
 * Reports the bytes free to unprivileged users on the file system under a path, using statvfs.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace vexa::platform {

std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // f_bavail is counted in units of f_frsize, with f_bsize used when that is zero. A product too
  // large for uint64 saturates at the maximum instead of wrapping.
  const std::uint64_t block = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  const std::uint64_t blocks = info.f_bavail;
  if (block != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block)
    return std::numeric_limits<std::uint64_t>::max();
  return blocks * block;
}

}  // namespace vexa::platform
