#include "platform/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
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

// How many levels of a tree being removed keep their handles open at once, however deep
// it is; shallower ones are opened again on the way back up.
constexpr std::size_t kOpenLevels = 16;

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

std::expected<void, FolderHandle::Left> FolderHandle::remove_folder(std::string_view name) const {
  if (!is_entry_name(name)) return std::unexpected(Left{{}, std::make_error_code(std::errc::invalid_argument)});
  const std::string entry(name);
  // A level of the walk: the folder's name in the one above, what of its listing is still
  // to go and, while it is one of the deepest few, its handle. A tree may be deeper than
  // the files a process may hold open: a level let go is opened again when the walk comes
  // back up to it, name by name from the nearest level that still holds its handle, never
  // through a link, so the walk never leaves the tree.
  struct Level {
    std::string name;
    std::vector<std::pair<std::string, EntryType>> left;
    FolderHandle handle;
  };
  std::vector<Level> levels;
  std::optional<Left> first;
  const auto stayed = [&](std::string_view child, int error) {
    if (first) return;
    std::filesystem::path at;
    for (std::size_t i = 1; i < levels.size(); ++i) at /= levels[i].name;
    first = Left{child.empty() ? at : at / child, std::error_code(error, std::generic_category())};
  };
  // Taken whole first: the listing then never reads a folder that is being emptied.
  const auto list = [&](Level& level) {
    errno = 0;
    if (!list_folder(level.handle,
                     [&](std::string_view child, EntryType type) { level.left.emplace_back(child, type); }))
      stayed({}, errno != 0 ? errno : EIO);
  };
  // The handle of the deepest level; none when a level on the way there cannot be opened
  // again (then the levels from it on are given up).
  const auto deepest = [&]() -> const FolderHandle* {
    const std::size_t last = levels.size() - 1;
    std::size_t from = last;
    while (levels[from].handle.fd_ < 0) --from;  // the first level keeps its handle
    for (std::size_t k = from + 1; k <= last; ++k) {
      levels[k].handle = FolderHandle(open_folder_at(levels[k - 1].handle.fd_, levels[k].name.c_str(), Links::refuse));
      if (levels[k].handle.fd_ < 0) {
        const int error = errno;
        const std::string lost = std::move(levels[k].name);
        levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(k), levels.end());
        stayed(lost, error);
        return nullptr;
      }
      if (k - 1 > 0 && k - 1 + kOpenLevels <= last) levels[k - 1].handle = FolderHandle(-1);
    }
    return &levels[last].handle;
  };

  levels.push_back(Level{entry, {}, FolderHandle(open_folder_at(fd_, entry.c_str(), Links::refuse))});
  if (levels.back().handle.fd_ < 0) return std::unexpected(Left{{}, std::error_code(errno, std::generic_category())});
  list(levels.back());
  while (true) {
    if (!levels.back().left.empty()) {
      auto [child, type] = std::move(levels.back().left.back());
      levels.back().left.pop_back();
      const FolderHandle* at = deepest();
      if (at == nullptr) continue;
      if (type != EntryType::directory) {
        if (::unlinkat(at->fd_, child.c_str(), 0) != 0) stayed(child, errno);
        continue;
      }
      FolderHandle folder(open_folder_at(at->fd_, child.c_str(), Links::refuse));
      if (folder.fd_ < 0) {
        stayed(child, errno);
        continue;
      }
      levels.push_back(Level{std::move(child), {}, std::move(folder)});
      if (levels.size() > kOpenLevels + 1) levels[levels.size() - 1 - kOpenLevels].handle = FolderHandle(-1);
      list(levels.back());
      continue;
    }
    if (levels.size() == 1) break;
    const std::string emptied = std::move(levels.back().name);
    levels.pop_back();
    const FolderHandle* parent = deepest();
    if (parent != nullptr && ::unlinkat(parent->fd_, emptied.c_str(), AT_REMOVEDIR) != 0) stayed(emptied, errno);
  }
  levels.clear();
  if (::unlinkat(fd_, entry.c_str(), AT_REMOVEDIR) == 0) return {};
  if (!first) first = Left{{}, std::error_code(errno, std::generic_category())};
  return std::unexpected(*first);
}

std::filesystem::path FolderHandle::path() const { return descriptor_path(fd_); }

}  // namespace vexa::platform
