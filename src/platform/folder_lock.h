#pragma once
// An advisory lock on a folder, which any number of holders share or one holds alone.
// It lives on the folder's own handle, which no program started meanwhile inherits, and
// the system lets it go when its holder ends, a kill included: a process can tell that
// what lies in a folder still belongs to a running one without anything written down.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vexa::platform {

class FolderLock {
 public:
  // Waits for a share of the lock on `folder` (a link to a folder is followed); none when
  // the folder cannot be opened or locked.
  static std::optional<FolderLock> shared(const std::filesystem::path& folder);
  // The lock alone, at once; none while anyone holds a share of it, or when `folder`
  // cannot be opened (a link at its path is refused).
  static std::optional<FolderLock> try_exclusive(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Removes the regular file `name` right in the locked folder (whatever its path leads to
  // by now); a link, a folder or nothing there is left alone. True when a file went.
  bool remove_regular_file(std::string_view name) const;

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  // Takes `operation` (flock's) on the open folder `fd`, which is closed when it fails.
  static std::optional<FolderLock> take(int fd, int operation);
  int fd_ = -1;
};

}  // namespace vexa::platform
