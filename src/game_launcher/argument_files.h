#pragma once
// The argument files this process has handed to a Java that may not have read them yet.
// Each holds the player's access token, so none may outlive its use: a file goes once
// Java has read it, when its game ends, or at its bound (kArgFileLifetime after it was
// handed over); the launcher's exit waits for that, and the next start removes the ones
// a killed launcher left behind.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace vexa::game {

// How long a handed-over file waits for its Java at most: by then the Java launcher has
// long read it, or never will.
inline constexpr std::chrono::seconds kArgFileLifetime{60};

// An instance's argument file: ".vexalauncher/launch-args.txt" in the instance folder.
std::filesystem::path argument_file_of(const std::filesystem::path& instance_dir);

class ArgumentFiles {
 public:
  // Each file waits for its Java at most `lifetime`.
  explicit ArgumentFiles(std::chrono::milliseconds lifetime = kArgFileLifetime) : lifetime_(lifetime) {}

  // Marks the file as this process's before it is written, so that a sweep never takes
  // a file about to be handed to Java.
  void hand_over(const std::filesystem::path& file);
  // Removes a marked file and forgets it; a file no longer marked is left alone (the
  // exit may have removed it, and the path may hold another game's file by now).
  void remove(const std::filesystem::path& file);
  bool empty() const;
  std::chrono::milliseconds lifetime() const { return lifetime_; }

  // Waits until every marked file has been removed (Java read it, or its game ended),
  // each at most until its own bound, when it is removed. True when none reached it.
  bool settle();

  // Removes the argument file of every instance under `install_dir` that this process
  // has not handed over, with the temporary files of writers that were killed: a
  // launcher killed before its Java read the file leaves it there. Never fails.
  void remove_left(const std::filesystem::path& install_dir);

 private:
  using Bounds = std::map<std::filesystem::path, std::chrono::steady_clock::time_point>;
  void remove_locked(Bounds::iterator file);

  mutable std::mutex mutex_;
  std::condition_variable removed_;
  std::chrono::milliseconds lifetime_;
  Bounds files_;              // each marked file, and until when it may wait
  std::uint64_t unread_ = 0;  // files removed at their bound
};

}  // namespace vexa::game
