#include "game_launcher/argument_files.h"

#include <system_error>

#include "fsutil/fsutil.h"

namespace vexa::game {

namespace fs = std::filesystem;

fs::path argument_file_of(const fs::path& instance_dir) { return instance_dir / ".vexalauncher" / "launch-args.txt"; }

void ArgumentFiles::hand_over(const fs::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert(file);
}

void ArgumentFiles::remove(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (files_.erase(file) == 0) return;
  std::error_code ignored;
  fs::remove(file, ignored);
  removed_.notify_all();
}

bool ArgumentFiles::empty() const {
  std::lock_guard lock(mutex_);
  return files_.empty();
}

bool ArgumentFiles::settle(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  const bool read = removed_.wait_until(lock, until, [this] { return files_.empty(); });
  for (const auto& file : files_) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  files_.clear();
  return read;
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
