#include "fsutil/temp_folders.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "fsutil/fsutil.h"
#include "fsutil/process_records.h"
#include "paths/paths.h"
#include "platform/file_stat.h"

namespace vexa::fsutil {

namespace {

namespace fs = std::filesystem;

// Far more than the folders of the largest installation (tens of thousands of paths),
// and little enough that no list holds a start up for long.
constexpr std::uint64_t kMaxListBytes = 4ull << 20;

// One of the launcher's own folders: as given, and as its links resolve once it exists
// (an installation folder may be made after the listing began).
struct Root {
  fs::path given;
  std::optional<fs::path> real;
};

void include_root(std::vector<Root>& roots, const fs::path& root) {
  std::error_code ec;
  fs::path given = fs::absolute(root, ec).lexically_normal();
  if (ec || root.empty()) return;
  if (std::none_of(roots.begin(), roots.end(), [&](const Root& r) { return r.given == given; }))
    roots.push_back({std::move(given), std::nullopt});
}

// Absolute, and without "..": a path whose place can be told from its text.
bool plain_absolute(const fs::path& path) {
  return path.is_absolute() &&
         std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool at_or_inside(const fs::path& root, const fs::path& path) { return path == root || paths::is_within(root, path); }

// The folder as its links resolve, when it is absolute, holds no "..", and resolves to a
// root's real folder or one inside it; none otherwise.
std::optional<fs::path> real_folder_inside(const fs::path& folder, std::vector<Root>& roots) {
  if (!plain_absolute(folder)) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  for (auto& root : roots) {
    if (!root.real) {
      fs::path resolved = fs::canonical(root.given, ec);
      if (ec) continue;
      root.real = std::move(resolved);
    }
    if (at_or_inside(*root.real, real)) return real;
  }
  return std::nullopt;
}

// The way down from a root to `folder` (absolute, lexically normal, without "..") when
// it is the root or lies inside it, as given or as it resolved; none otherwise.
std::optional<fs::path> below_root(const fs::path& folder, const Root& root) {
  for (const fs::path* base : {&root.given, root.real ? &*root.real : nullptr}) {
    if (base && at_or_inside(*base, folder)) return folder.lexically_relative(*base);
  }
  return std::nullopt;
}

// This process's list. Never destroyed: a thread may still write a file while the
// process ends.
class OwnList {
 public:
  void keep_in(const fs::path& lists, std::vector<fs::path> roots) {
    std::lock_guard lock(mutex_);
    record_ = lists.empty() ? ProcessRecord() : ProcessRecord(lists, wall_clock_nanos());
    roots_.clear();
    for (const auto& root : roots) include_root(roots_, root);
    verdicts_.clear();
    listed_.clear();
  }

  void add_root(const fs::path& root) {
    std::lock_guard lock(mutex_);
    const auto before = roots_.size();
    include_root(roots_, root);
    if (roots_.size() == before) return;
    // A folder refused so far may lie inside the new root.
    std::erase_if(verdicts_, [](const auto& verdict) { return !verdict.second; });
  }

  bool add(const fs::path& folder) {
    const fs::path& key = folder.empty() ? fs::path(".") : folder;
    std::lock_guard lock(mutex_);
    if (!record_.takes_entries()) return false;
    if (auto known = verdicts_.find(key.native()); known != verdicts_.end()) return known->second;
    std::error_code ec;
    const fs::path absolute = fs::absolute(key, ec);
    const auto real = ec ? std::nullopt : real_folder_inside(absolute, roots_);
    // Two paths to one folder put it on the list once.
    const bool listed = real && (listed_.contains(real->native()) || record_.append(real->native()));
    if (listed) listed_.insert(real->native());
    if (record_.takes_entries()) verdicts_.emplace(key.native(), listed);
    return listed;
  }

  void end() {
    std::lock_guard lock(mutex_);
    record_.remove();
  }

 private:
  std::mutex mutex_;
  ProcessRecord record_;  // keeps nothing: nothing is listed
  std::vector<Root> roots_;
  std::unordered_map<std::string, bool> verdicts_;  // by the path as asked: listed, or outside the roots
  std::unordered_set<std::string> listed_;          // the real folders on the list
};

OwnList& own_list() {
  static auto* list = new OwnList;
  return *list;
}

}  // namespace

void list_temp_folders_in(const fs::path& lists, std::vector<fs::path> roots) {
  own_list().keep_in(lists, std::move(roots));
}

void add_temp_folder_root(const fs::path& root) { own_list().add_root(root); }

bool list_temp_folder(const fs::path& folder) { return own_list().add(folder); }

void end_temp_folder_list() { own_list().end(); }

void sweep_listed_temp_folders(const fs::path& lists, const std::vector<fs::path>& roots) {
  // Each root as it resolves now, held by its handle; the folders below it are reached
  // from there, name by name, so a folder made a link meanwhile leads nowhere.
  struct HeldRoot {
    Root root;
    platform::FolderHandle folder;
  };
  std::vector<Root> named;
  for (const auto& root : roots) include_root(named, root);
  std::vector<HeldRoot> held;
  for (auto& root : named) {
    std::error_code ec;
    fs::path real = fs::canonical(root.given, ec);
    if (ec) continue;
    if (auto folder = platform::FolderHandle::open(real, platform::Links::refuse)) {
      root.real = std::move(real);
      held.push_back({std::move(root), std::move(*folder)});
    }
  }
  // By the root it lies in and the way down from there: once however many lists name it.
  std::map<std::pair<std::size_t, fs::path>, std::vector<ProcessStamp>> folders;
  std::vector<fs::path> swept;
  read_ended_records(lists, kMaxListBytes, [&](const EndedRecord& list) {
    for (const auto& entry : list.entries) {
      const fs::path listed = fs::path(entry);
      if (!plain_absolute(listed)) continue;
      const fs::path folder = listed.lexically_normal();
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (const auto below = below_root(folder, held[i].root)) {
          folders[{i, *below}].push_back(list.keeper);
          break;
        }
      }
    }
    swept.push_back(list.file);
  });
  for (const auto& [place, writers] : folders) {
    if (const auto folder = held[place.first].folder.open_below(place.second)) sweep_temp_files_of(*folder, writers);
  }
  for (const auto& list : swept) {
    std::error_code ignored;
    fs::remove(list, ignored);
  }
}

}  // namespace vexa::fsutil
