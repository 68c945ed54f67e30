#include "game_launcher/argument_files.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "fsutil/fsutil.h"

namespace vexa::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderName = ".vexalauncher";
constexpr std::string_view kFileName = "launch-args.txt";
// Far more paths than the plays of one session.
constexpr std::uint64_t kMaxRecordBytes = 1ull << 20;

// Removes an argument file that no running launcher holds (nobody shares its folder's
// lock), and what a write of it that a kill cut short left beside it.
void remove_if_left(const fs::path& file) {
  if (file.filename() != kFileName || file.parent_path().filename() != kFolderName) return;
  fsutil::sweep_stale_temp_files(file);
  if (const auto folder = platform::FolderLock::try_exclusive(file.parent_path()))
    (void)folder->remove_regular_file(kFileName);
}

}  // namespace

fs::path argument_file_of(const fs::path& instance_dir) { return instance_dir / kFolderName / kFileName; }

ArgumentFiles::ArgumentFiles(fs::path records, std::chrono::milliseconds lifetime)
    : lifetime_(lifetime), record_(records, fsutil::wall_clock_nanos()), records_(std::move(records)) {}

Status ArgumentFiles::hand_over(const fs::path& file, std::string_view text) {
  if (auto made = fsutil::ensure_dir(file.parent_path()); !made) return made;
  // Held from before the file appears under its name: no start of another launcher takes
  // it from then on. Where the system has no lock to give, the file goes unguarded.
  auto folder = platform::FolderLock::shared(file.parent_path());
  {
    std::lock_guard lock(mutex_);
    // Before the file exists: a kill right after its write leaves the path written down.
    if (!recorded_.contains(file) && record_.append(file.native())) recorded_.insert(file);
  }
  if (auto written = fsutil::write_file_atomic(file, text, fsutil::FileAccess::owner_only); !written) return written;
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(file, Marked{std::move(folder), std::chrono::steady_clock::now() + lifetime_});
  return {};
}

void ArgumentFiles::remove_locked(std::map<fs::path, Marked>::iterator file) {
  if (std::chrono::steady_clock::now() >= file->second.bound) ++unread_;
  std::error_code ignored;
  fs::remove(file->first, ignored);
  files_.erase(file);  // the folder's lock goes after the file
  removed_.notify_all();
}

void ArgumentFiles::remove(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (auto marked = files_.find(file); marked != files_.end()) remove_locked(marked);
}

bool ArgumentFiles::empty() const {
  std::lock_guard lock(mutex_);
  return files_.empty();
}

bool ArgumentFiles::settle() {
  std::unique_lock lock(mutex_);
  // The game's watcher may be the one that removes a file at its bound.
  const auto unread_before = unread_;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = files_.begin(); it != files_.end();) {
      const auto next = std::next(it);
      if (it->second.bound <= now) remove_locked(it);
      it = next;
    }
    if (files_.empty()) return unread_ == unread_before;
    const auto earliest = std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
                            return a.second.bound < b.second.bound;
                          })->second.bound;
    removed_.wait_until(lock, earliest);
  }
}

void ArgumentFiles::remove_left(const fs::path& install_dir) {
  std::set<fs::path> files;
  std::vector<fs::path> records;
  if (!records_.empty()) {
    fsutil::read_ended_records(records_, kMaxRecordBytes, [&](const fsutil::EndedRecord& record) {
      files.insert(record.entries.begin(), record.entries.end());
      records.push_back(record.file);
    });
  }
  std::error_code ec;
  fs::directory_iterator it(install_dir / "instances", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // An instance folder that is a link leads out of the installation.
    if (it->symlink_status(ignored).type() == fs::file_type::directory) files.insert(argument_file_of(it->path()));
  }
  for (const auto& file : files) remove_if_left(file);
  for (const auto& record : records) {
    std::error_code ignored;
    fs::remove(record, ignored);
  }
}

void ArgumentFiles::end() {
  std::lock_guard lock(mutex_);
  record_.remove();
}

}  // namespace vexa::game
