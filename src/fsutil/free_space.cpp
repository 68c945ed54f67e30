/*
 * Checks that an update's bytes plus a fixed margin fit on the disk. It walks up from the target
 * folder to the nearest existing ancestor, then asks the free-space query there.
 */
#include "fsutil/free_space.h"

#include <limits>

#include <fmt/format.h>

#include "platform/file_stat.h"

namespace vexa::fsutil {

Status check_free_space(const std::filesystem::path& folder, std::uint64_t need,
                        const platform::FreeSpaceQuery& query) {
  if (need == 0) return {};
  std::filesystem::path asked = folder;
  while (!platform::stat_follow(asked)) {
    std::filesystem::path parent = asked.parent_path();
    // Reaching the root without finding an existing folder passes unchecked.
    if (!asked.has_parent_path() || parent == asked) return {};
    asked = std::move(parent);
  }
  const auto free = query(asked);
  if (!free) return {};
  // Saturates instead of wrapping: a need within the margin of the maximum asks for the maximum.
  const std::uint64_t wanted = need > std::numeric_limits<std::uint64_t>::max() - kFreeSpaceMargin
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : need + kFreeSpaceMargin;
  if (*free >= wanted) return {};
  // A right shift by 20 gives whole MB, truncated: a need of 100 MB becomes 164 MB with the
  // margin.
  return fail(with_hint(user_error(ErrorCode::disk_space, "Недостаточно места на диске",
                                   fmt::format("Требуется около {} МБ, но свободно только {} МБ в «{}».", wanted >> 20,
                                               *free >> 20, asked.string())),
                        "Освободите место или выберите другой диск в настройках лаунчера."));
}

}  // namespace vexa::fsutil
