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

namespace vexa {
class Logger;
}

namespace vexa::storage {

// How a store names its file's fate, in the log and in a refused save.
struct StoreWording {
  std::string_view fresh_start;    // what the store does after moving its file aside
  std::string_view refused_title;  // the title of a save refused for the file's sake
  std::string_view whose_changes;  // "Изменения {whose_changes} не записаны."
};

// The file side of a store: its path, the locks' order, and the rule that an unreadable
// file is the player's until it has been moved aside: fresh contents never replace it.
class StoreFile {
 public:
  StoreFile(std::filesystem::path file, Logger& logger, const Clock& clock, StoreWording wording);
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  const std::filesystem::path& file() const { return file_; }
  Logger& logger() const { return logger_; }
  const Clock& clock() const { return clock_; }

  [[nodiscard]] std::unique_lock<std::mutex> lock_file() { return std::unique_lock(file_mutex_); }

  // Removes what killed writers left of their temporary files beside the file; does its
  // work once, on the store's first load.
  void sweep_stale_temp_files_once();

  // For a load that could not read the file: moves it aside, or, when that fails,
  // remembers it so that every later save tries again first. True when nothing
  // unreadable stands in the file's place any more. Under the file lock.
  bool set_aside_unreadable(const UserError& why);

  // Before every save: an unreadable file still in place is moved aside first; while it
  // cannot be, the save is refused with an error that says so. Under the file lock.
  Status make_way_for_save();

 private:
  bool moved_out_of_the_way();

  std::filesystem::path file_;
  Logger& logger_;
  const Clock& clock_;
  StoreWording wording_;
  std::once_flag swept_;
  std::mutex file_mutex_;
  // Why the file could not be read, while it stays because it could not be moved.
  std::optional<UserError> unreadable_in_place_;
};

template <class T>
class JsonStore : public StoreFile {
 public:
  using StoreFile::StoreFile;

  // A copy of the cached record, or none before the first load.
  std::optional<T> cached() const {
    std::lock_guard lock(cache_mutex_);
    return cache_;
  }
  void replace_cache(const T& value) {
    std::lock_guard lock(cache_mutex_);
    cache_ = value;
  }

 private:
  mutable std::mutex cache_mutex_;
  std::optional<T> cache_;
};

// Moves an unusable store file out of the way as "{name}.unusable-{time}" beside it, so
// that fresh contents never overwrite what the player had; logs a warning either way.
// Answers the new path, or none when the file could not be moved (it then stays).
std::optional<std::filesystem::path> move_aside_unusable(const std::filesystem::path& file, const UserError& why,
                                                         Logger& logger, const Clock& clock,
                                                         std::string_view consequence);

}  // namespace vexa::storage
