#include "game_launcher/argument_files.h"

#include <algorithm>
#include <system_error>

#include "fsutil/fsutil.h"

namespace vexa::game {

namespace fs = std::filesystem;

fs::path argument_file_of(const fs::path& instance_dir) { return instance_dir / ".vexalauncher" / "launch-args.txt"; }

void ArgumentFiles::hand_over(const fs::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(file, std::chrono::steady_clock::now() + lifetime_);
}

void ArgumentFiles::remove_locked(Bounds::iterator file) {
  if (std::chrono::steady_clock::now() >= file->second) ++unread_;
  std::error_code ignored;
  fs::remove(file->first, ignored);
  files_.erase(file);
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
      if (it->second <= now) remove_locked(it);
      it = next;
    }
    if (files_.empty()) return unread_ == unread_before;
    const auto earliest = std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->second;
    removed_.wait_until(lock, earliest);
  }
}

void ArgumentFiles::remove_left(const fs::path& install_dir) {
  std::error_code ec;
  fs::directory_iterator it(install_dir / "instances", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->symlink_status(ignored).type() != fs::file_type::directory) continue;
    const fs::path file = argument_file_of(it->path());
    fsutil::sweep_stale_temp_files(file);
    std::lock_guard lock(mutex_);
    if (!files_.contains(file) && fs::symlink_status(file, ignored).type() == fs::file_type::regular)
      fs::remove(file, ignored);
  }
}

}  // namespace vexa::game
