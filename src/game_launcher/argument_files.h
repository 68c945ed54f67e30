#pragma once
// The argument files this process hands to Java. Each holds the player's access token,
// so none may outlive its use: a file goes once Java has read it, when its game ends, or
// at its bound (kArgFileLifetime after it was handed over); the launcher's exit waits for
// that, and a start removes the files that launchers which have ended left behind.
//
// A file belongs to its launcher while that launcher runs: the launcher holds a share of
// the lock on the file's folder (platform/folder_lock.h) from before the file is written
// until it is removed, so a start of another launcher leaves it alone, and the system
// lets the lock go with a killed launcher. The paths handed over are also written down in
// a record of the launcher's own (fsutil/process_records.h), so that a start finds the
// file of a killed launcher wherever it lies, also under an installation folder the
// player has moved since.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "error/user_error.h"
#include "fsutil/process_records.h"
#include "platform/folder_lock.h"

namespace vexa::game {

// How long a handed-over file waits for its Java at most: by then the Java launcher has
// long read it, or never will.
inline constexpr std::chrono::seconds kArgFileLifetime{60};

// An instance's argument file: ".vexalauncher/launch-args.txt" in the instance folder.
std::filesystem::path argument_file_of(const std::filesystem::path& instance_dir);

class ArgumentFiles {
 public:
  // Writes down nothing: the file of a killed process is found only under the
  // installation folder of the next start.
  ArgumentFiles() = default;
  // Writes the paths it hands over down in a record in `records` (a folder of the data
  // folder). Each file waits for its Java at most `lifetime`.
  explicit ArgumentFiles(std::filesystem::path records, std::chrono::milliseconds lifetime = kArgFileLifetime);

  // Writes `text` as the file `file` (mode 0600, atomically, its folder made) and marks
  // it as this process's until it is removed. The write's error when it fails; nothing
  // is left then.
  Status hand_over(const std::filesystem::path& file, std::string_view text);
  // Removes a marked file and forgets it; a file no longer marked is left alone (the
  // exit may have removed it, and the path may hold another game's file by now).
  void remove(const std::filesystem::path& file);
  bool empty() const;
  std::chrono::milliseconds lifetime() const { return lifetime_; }

  // Waits until every marked file has been removed (Java read it, or its game ended),
  // each at most until its own bound, when it is removed. True when none reached it.
  bool settle();

  // For a start: removes the argument files that launchers which have ended left
  // behind, those their records name and those of the instances under `install_dir`,
  // with the temporary files of their writes; then removes those records. A file whose
  // launcher still runs, a link, and anything not named as an argument file in an
  // instance's ".vexalauncher" folder are left alone. Never fails.
  void remove_left(const std::filesystem::path& install_dir);

  // At a normal end, once settled: removes this process's record.
  void end();

 private:
  struct Marked {
    std::optional<platform::FolderLock> folder;  // a share of the lock on the file's folder
    std::chrono::steady_clock::time_point bound;
  };
  void remove_locked(std::map<std::filesystem::path, Marked>::iterator file);

  mutable std::mutex mutex_;
  std::condition_variable removed_;
  std::chrono::milliseconds lifetime_ = kArgFileLifetime;
  std::map<std::filesystem::path, Marked> files_;
  std::uint64_t unread_ = 0;  // files removed at their bound
  fsutil::ProcessRecord record_;
  std::set<std::filesystem::path> recorded_;
  std::filesystem::path records_;  // empty: writes nothing down
};

}  // namespace vexa::game
