#include "platform/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vexa::platform {

namespace {

std::optional<std::uint64_t> size_of(int dirfd, const char* path) {
  struct stat st {};
  if (::fstatat(dirfd, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
  return size_of(AT_FDCWD, path.c_str());
}

std::optional<FolderHandle> FolderHandle::open(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return FolderHandle(fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> FolderHandle::regular_file_size(const std::filesystem::path& relative) const {
  return size_of(fd_, relative.c_str());
}

}  // namespace vexa::platform
