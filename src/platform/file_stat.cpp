#include "platform/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_list.h"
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

// A handle on the folder `path` below `at` (a folder's handle, or AT_FDCWD); -1 when it
// cannot be opened as a folder.
int open_folder_at(int at, const char* path, Links links) {
  int fd;
  do {
    fd = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One name right in a folder: no path, and neither the folder itself nor its parent.
bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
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

std::optional<FolderHandle> FolderHandle::open(const std::filesystem::path& dir, Links links) {
  const int fd = open_folder_at(AT_FDCWD, dir.c_str(), links);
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

std::optional<FolderHandle> FolderHandle::open_below(const std::filesystem::path& relative) const {
  if (relative.has_root_directory()) return std::nullopt;
  // The first step opens "." again: a handle of its own, whatever `relative` holds.
  FolderHandle at(open_folder_at(fd_, ".", Links::refuse));
  for (const auto& part : relative) {
    if (at.fd_ < 0 || part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    at = FolderHandle(open_folder_at(at.fd_, part.c_str(), Links::refuse));
  }
  if (at.fd_ < 0) return std::nullopt;
  return at;
}

bool FolderHandle::remove_regular_file(std::string_view name) const {
  if (!is_entry_name(name)) return false;
  const std::string entry(name);
  const auto found = stat_no_follow(entry.c_str());
  return found && found->is_regular() && ::unlinkat(fd_, entry.c_str(), 0) == 0;
}

bool FolderHandle::remove_folder(std::string_view name) const {
  if (!is_entry_name(name)) return false;
  const std::string entry(name);
  const auto folder = open_below(entry);
  if (!folder) return false;
  // Taken whole first: the listing then never reads a folder that is being emptied.
  std::vector<std::pair<std::string, EntryType>> entries;
  (void)list_folder(*folder, [&](std::string_view child, EntryType type) { entries.emplace_back(child, type); });
  for (const auto& [child, type] : entries) {
    if (type == EntryType::directory) (void)folder->remove_folder(child);
    else (void)::unlinkat(folder->fd_, child.c_str(), 0);
  }
  return ::unlinkat(fd_, entry.c_str(), AT_REMOVEDIR) == 0;
}

std::filesystem::path FolderHandle::path() const { return descriptor_path(fd_); }

}  // namespace vexa::platform
