/*
 * Holds a flock lock on a folder descriptor opened close-on-exec, so started programs do not keep
 * it. Both constructors open the folder and hand the descriptor to take, which keeps it only once
 * it is locked.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace vexa::platform {

namespace {

int open_folder(const std::filesystem::path& folder, bool follow) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<FolderLock> FolderLock::take(int fd, int operation) {
  if (fd < 0) return std::nullopt;
  int done;
  do {
    // A blocking shared wait interrupted by a signal is retried; with LOCK_NB a lock held
    // elsewhere fails at once.
    done = ::flock(fd, operation);
  } while (done != 0 && errno == EINTR);
  if (done != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FolderLock(fd);
}

std::optional<FolderLock> FolderLock::shared(const std::filesystem::path& folder) {
  return take(open_folder(folder, true), LOCK_SH);
}

std::optional<FolderLock> FolderLock::try_exclusive(const std::filesystem::path& folder) {
  return take(open_folder(folder, false), LOCK_EX | LOCK_NB);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor releases the lock it held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::remove_regular_file(std::string_view name) const {
  const std::string entry(name);
  struct stat st {};
  // The type is checked without following a link; the string copy gives the name its terminating
  // null.
  if (::fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlinkat(fd_, entry.c_str(), 0) == 0;
}

}  // namespace vexa::platform
