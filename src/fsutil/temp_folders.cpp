#include "fsutil/temp_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "paths/paths.h"
#include "platform/file_io.h"

namespace vexa::fsutil {

namespace {

namespace fs = std::filesystem;

// A list is named "{pid}.{nanos}.list": the process that keeps it, and the time it began,
// so that two processes that had one identifier in turn keep lists of their own. It holds
// absolute folder paths, each ended by a NUL byte (a path may hold any other byte).
constexpr std::string_view kListSuffix = ".list";
// Far more than the folders of the largest installation.
constexpr std::uint64_t kMaxListBytes = 64ull << 20;

// The process identifier of a list's name, or none when the name is not a list's.
std::optional<long> keeper_of(std::string_view name) {
  if (!name.ends_with(kListSuffix)) return std::nullopt;
  name.remove_suffix(kListSuffix.size());
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot > 9 || !paths::all_digits(name.substr(0, dot)) ||
      !paths::all_digits(name.substr(dot + 1)))
    return std::nullopt;
  return std::stol(std::string(name.substr(0, dot)));
}

// This process's list. Never destroyed: a thread may still write a file while the
// process ends.
class OwnList {
 public:
  void keep_in(const fs::path& lists) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    listed_.clear();
    lists_ = lists;
  }

  bool add(const fs::path& folder) {
    const fs::path& key = folder.empty() ? fs::path(".") : folder;
    std::lock_guard lock(mutex_);
    if (lists_.empty()) return false;
    if (listed_.contains(key.native())) return true;
    if (fd_ < 0 && !open()) return false;
    std::error_code ec;
    const fs::path absolute = fs::absolute(key, ec);
    if (ec) return false;
    std::string entry = absolute.lexically_normal().native();
    entry.push_back('\0');
    // Once written, the entry is in the system's hands: a kill of this process keeps it.
    if (platform::write_all(fd_, entry)) return false;
    listed_.insert(key.native());
    return true;
  }

 private:
  bool open() {
    // The folder of lists only: a data folder that is gone is not made again.
    std::error_code ec;
    fs::create_directory(lists_, ec);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const fs::path list =
        lists_ / fmt::format("{}.{}{}", platform::process_id(), std::max<long long>(nanos, 0), kListSuffix);
    do {
      fd_ = ::open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
  }

  std::mutex mutex_;
  fs::path lists_;  // empty: nothing is listed
  int fd_ = -1;     // the list, open once a folder is on it
  std::unordered_set<std::string> listed_;
};

OwnList& own_list() {
  static auto* list = new OwnList;
  return *list;
}

}  // namespace

void list_temp_folders_in(const fs::path& lists) { own_list().keep_in(lists); }

bool list_temp_folder(const fs::path& folder) { return own_list().add(folder); }

void sweep_listed_temp_folders(const fs::path& lists) {
  std::error_code ec;
  fs::directory_iterator it(lists, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto keeper = keeper_of(it->path().filename().native());
    std::error_code type_ec;
    if (!keeper || it->is_symlink(type_ec) || !it->is_regular_file(type_ec) || platform::process_exists(*keeper))
      continue;
    auto text = platform::read_regular_file(it->path(), kMaxListBytes, {.links = platform::Links::refuse});
    if (!text) continue;
    // An entry cut short (the list's writer stopped in its middle) came before no file.
    std::string_view rest = *text;
    for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
      const fs::path folder(std::string(rest.substr(0, end)));
      rest.remove_prefix(end + 1);
      if (folder.is_absolute()) sweep_stale_temp_files_in(folder);
    }
    fs::remove(it->path(), type_ec);
  }
}

}  // namespace vexa::fsutil
