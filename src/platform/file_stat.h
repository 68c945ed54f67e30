#pragma once
// A file's own metadata: what it is, its length and its last-write time, read with or
// without following a link at the path, or through a handle on a folder for many files
// below it (each look-up then walks the path from that folder rather than from the
// root: thousands of asset objects are checked this way). Through the handle, too, what
// lies right in that very folder is reached and removed whatever its path leads to
// meanwhile, without following a link.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace vexa::platform {

struct FileStat {
  enum class Type : std::uint8_t { regular, directory, symlink, other };
  Type type = Type::other;
  std::uint64_t size = 0;
  // Last-write time: whole seconds since 1970 (negative before) and the nanoseconds.
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;

  bool is_regular() const { return type == Type::regular; }
  bool is_directory() const { return type == Type::directory; }
  bool is_symlink() const { return type == Type::symlink; }
};

// The entry at the path itself: a link is reported as a link.
std::expected<FileStat, std::error_code> stat_no_follow(const std::filesystem::path& path);
// The same for a path given as text, for callers that look at many paths they hold as
// text (no path object is made).
std::expected<FileStat, std::error_code> stat_no_follow(const char* path);
// What the path leads to once links are followed.
std::expected<FileStat, std::error_code> stat_follow(const std::filesystem::path& path);

// A folder held by its own handle: what is done through it happens in that very folder,
// whatever its path names by then (another folder, a link put in its place).
class FolderHandle {
 public:
  // None when the folder cannot be opened. Links::refuse refuses a link as the path's
  // last name (a link above it is followed).
  static std::optional<FolderHandle> open(const std::filesystem::path& dir, Links links = Links::follow);
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  // stat_follow of `relative` below the folder.
  std::expected<FileStat, std::error_code> stat_follow(const std::filesystem::path& relative) const;
  // stat_no_follow of the entry `name` in the folder: one look-up, wherever the folder is.
  std::expected<FileStat, std::error_code> stat_no_follow(const char* name) const;
  // The folder `relative` below this one, each of its names opened from the folder
  // before it, never through a link; none when `relative` is absolute or a name is "..",
  // a link, or no folder that can be opened. "." stays where it is.
  std::optional<FolderHandle> open_below(const std::filesystem::path& relative) const;
  // Removes the regular file `name` right in the folder; a link, a folder or anything
  // else of that name stays. True when a file went.
  bool remove_regular_file(std::string_view name) const;
  // What kept a folder from going whole: the first entry that stayed, as a path below
  // the folder (empty: the folder itself), and why.
  struct Left {
    std::filesystem::path entry;
    std::error_code error;
  };
  // Removes the folder `name` right in the folder with its whole tree, each entry through
  // the handle of the folder it lies in: a link inside goes as a link, never followed,
  // and a link or anything else of that name in the folder stays. However deep the tree,
  // a few handles are open at a time. Nothing when the folder went.
  std::expected<void, Left> remove_folder(std::string_view name) const;
  // For the calls made relative to the folder.
  int fd() const { return fd_; }

  // A path that leads into this very folder for as long as the handle is open.
  std::filesystem::path path() const;

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vexa::platform
