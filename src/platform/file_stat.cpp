#include "platform/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/unnamed_file.h"

namespace vexa::platform {

namespace {

FileStat from_stat(const struct stat& st) {
  FileStat out;
  if (S_ISREG(st.st_mode)) out.type = FileStat::Type::regular;
  else if (S_ISDIR(st.st_mode)) out.type = FileStat::Type::directory;
  else if (S_ISLNK(st.st_mode)) out.type = FileStat::Type::symlink;
  out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return out;
}

// A name right in a folder: no path, not the folder itself nor the one above.
bool is_entry_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::expected<FileStat, std::error_code> stat_no_follow(const std::filesystem::path& path) {
  return stat_no_follow(path.c_str());
}

std::expected<FileStat, std::error_code> stat_no_follow(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
}

std::expected<FileStat, std::error_code> stat_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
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

std::expected<FileStat, std::error_code> FolderHandle::stat_follow(const std::filesystem::path& relative) const {
  struct stat st {};
  if (::fstatat(fd_, relative.c_str(), &st, 0) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
}

std::expected<FileStat, std::error_code> FolderHandle::stat_no_follow(const char* name) const {
  struct stat st {};
  if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
}

std::optional<FolderHandle> FolderHandle::folder(std::string_view name) const {
  const std::string entry(name);
  if (!is_entry_name(entry)) return std::nullopt;
  const int fd = ::openat(fd_, entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return FolderHandle(fd);
}

bool FolderHandle::remove_regular_file(std::string_view name) const {
  const std::string entry(name);
  if (!is_entry_name(entry)) return false;
  struct stat st {};
  if (::fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlinkat(fd_, entry.c_str(), 0) == 0;
}

std::filesystem::path FolderHandle::path() const { return descriptor_path(fd_); }

}  // namespace vexa::platform
