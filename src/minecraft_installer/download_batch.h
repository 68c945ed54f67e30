#pragma once
// Many files fetched at once: a bounded number of workers take download tasks from one
// queue, each through the shared download routine, with paced progress. Also the
// keep-check that decides whether a file already in place may stay.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/user_error.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

struct DownloadTask {
  std::vector<std::string> urls{};  // tried in turn
  std::filesystem::path target{};
  std::optional<std::uint64_t> size{};
  std::string sha1{};  // empty: none given
  // Code that will run (a library): without a SHA-1 of its own the one its repository
  // publishes beside the file is fetched first, and without either it is not fetched.
  bool needs_digest = false;
};

// Runs the tasks with min(worker_limit, tasks) workers (at least one). Each task gets as
// many attempts as it has addresses, at least 3, under the any-https policy, checked
// against its size and SHA-1. Reports: one start report (sum of known sizes, number of
// tasks), then paced byte and file reports with `label` and `stage`. An empty list
// returns at once without a report. The first failure stops the other workers before
// this returns, so no transfer of this batch outlives it.
Status download_batch(std::vector<DownloadTask> tasks, const std::string& label, ProgressStage stage,
                      std::size_t worker_limit, const InstallServices& services);

// Whether an existing file may stay: a regular file (links followed); with an expected
// size above 0 exactly that long, without one not empty; and, when `verify` is set and a
// SHA-1 is given, with that digest (letter case ignored). Any failure, cancellation of
// the hashing included, counts as not intact.
// The size part of that check: an expected size above 0 exactly, 0 any length, none
// any length but 0.
bool size_fits(std::uint64_t length, std::optional<std::uint64_t> size);
bool is_file_intact(const std::filesystem::path& path, std::optional<std::uint64_t> size, std::string_view sha1,
                    bool verify, const CancelToken& token);

}  // namespace vexa::installer
