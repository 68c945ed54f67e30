#pragma once
// The size of a regular file in one system call, and the same for many files below one
// folder through a handle on it, so that each look-up walks the path from that folder
// rather than from the root (thousands of asset objects are checked this way).
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vexa::platform {

// The length of the regular file at `path` (links followed); none for anything else,
// for a missing path and on any error.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path);

class FolderHandle {
 public:
  // None when the folder cannot be opened.
  static std::optional<FolderHandle> open(const std::filesystem::path& dir);
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  // regular_file_size of `relative` below the folder.
  std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& relative) const;

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vexa::platform
