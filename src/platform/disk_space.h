#pragma once
// Free space on the file system that holds a folder. The query is a plain function
// value so that callers and their tests can stand in a disk of any size.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace vexa::platform {

// Bytes this user may still write on the file system holding `path`; none when the
// system cannot tell.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

// The real query (statvfs: blocks available to unprivileged users times the block size).
std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path);

}  // namespace vexa::platform
