#pragma once
// The argument files this process has handed to a Java that may not have read them yet.
// Each holds the player's access token, so none may outlive the launcher: the exit waits
// (within its bound) for Java to read them and removes them, and the next start removes
// the ones a killed launcher left behind.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace vexa::game {

// An instance's argument file: ".vexalauncher/launch-args.txt" in the instance folder.
std::filesystem::path argument_file_of(const std::filesystem::path& instance_dir);

class ArgumentFiles {
 public:
  // Marks the file as this process's before it is written, so that a sweep never takes
  // a file about to be handed to Java.
  void hand_over(const std::filesystem::path& file);
  // Removes a marked file and forgets it; a file no longer marked is left alone (the
  // exit may have removed it, and the path may hold another game's file by now).
  void remove(const std::filesystem::path& file);
  bool empty() const;

  // Waits until every marked file has been removed (Java read it or its game ended), at
  // most until `until`; then removes the ones left. True when none was left.
  bool settle(std::chrono::steady_clock::time_point until);

  // Removes the argument file of every instance under `install_dir` that this process
  // has not handed over, with the temporary files of writers that were killed: a
  // launcher killed before its Java read the file leaves it there. Never fails.
  void remove_left(const std::filesystem::path& install_dir);

 private:
  mutable std::mutex mutex_;
  std::condition_variable removed_;
  std::set<std::filesystem::path> files_;
};

}  // namespace vexa::game
