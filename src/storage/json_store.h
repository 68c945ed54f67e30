#pragma once
// One JSON file of the data folder with its cached record.
//
// Two locks, always taken in this order when both are needed:
//   - the file lock serialises everything that reads or writes the file: a first load
//     and each whole change (load, merge, checks, save, cache update), so overlapping
//     changes cannot lose each other's work or leave file and cache apart;
//   - the cache lock guards only the cached copy, so readers after the first load take
//     one short lock and never wait for the disk.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "error/clock.h"
#include "error/user_error.h"
#include "fsutil/fsutil.h"

namespace vexa {
class Logger;
}

namespace vexa::storage {

template <class T>
class JsonStore {
 public:
  explicit JsonStore(std::filesystem::path file) : file_(std::move(file)) {}
  JsonStore(const JsonStore&) = delete;
  JsonStore& operator=(const JsonStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // A copy of the cached record, or none before the first load.
  std::optional<T> cached() const {
    std::lock_guard lock(cache_mutex_);
    return cache_;
  }
  void replace_cache(const T& value) {
    std::lock_guard lock(cache_mutex_);
    cache_ = value;
  }

  [[nodiscard]] std::unique_lock<std::mutex> lock_file() { return std::unique_lock(file_mutex_); }

  // Removes what killed writers left of their temporary files beside the file; does its
  // work once, on the store's first load.
  void sweep_stale_temp_files_once() {
    std::call_once(swept_, [this] { fsutil::sweep_stale_temp_files(file_); });
  }

 private:
  std::filesystem::path file_;
  std::once_flag swept_;
  std::mutex file_mutex_;
  mutable std::mutex cache_mutex_;
  std::optional<T> cache_;
};

// Moves an unusable store file out of the way as "{name}.unusable-{time}" beside it, so
// that fresh contents never overwrite what the player had; logs a warning either way.
// Answers the new path, or none when the file could not be moved (it then stays).
std::optional<std::filesystem::path> move_aside_unusable(const std::filesystem::path& file,
                                                         const UserError& why, Logger& logger,
                                                         const Clock& clock,
                                                         std::string_view consequence);

}  // namespace vexa::storage
