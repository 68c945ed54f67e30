#pragma once
// The free-space test made before an update downloads anything: the bytes it will
// write, plus a margin, must fit on the disk that holds the instance.
#include <cstdint>
#include <filesystem>

#include "error/user_error.h"
#include "platform/disk_space.h"

namespace vexa::fsutil {

// Kept free beyond what an update writes.
inline constexpr std::uint64_t kFreeSpaceMargin = 64ull << 20;

// Success when `need` plus the margin fits into the space free on the disk of `folder`
// (asked of the first folder upwards that exists). A need of 0, no existing folder, or
// a disk that cannot tell its free space pass unchecked. Otherwise "disk-space" with
// the figures in MB (truncated) and the folder that was asked.
Status check_free_space(const std::filesystem::path& folder, std::uint64_t need,
                        const platform::FreeSpaceQuery& query = platform::free_space_bytes);

}  // namespace vexa::fsutil
