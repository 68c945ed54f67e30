#pragma once
// A data folder of its own per test, a real logger, and a machine of a chosen size.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/clock.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::test {

inline constexpr std::uint64_t mib = 1024 * 1024;

// Files beside `file` whose name starts with "{name}.unusable-".
inline std::vector<std::filesystem::path> moved_aside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> out;
  const std::string prefix = file.filename().string() + ".unusable-";
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  }
  return out;
}

// Takes every name that `file` could be moved aside to at the clock's present time, so
// that moving it fails; answers the names, for the test to free them later.
inline std::vector<std::filesystem::path> occupy_aside_names(const std::filesystem::path& file, const Clock& clock) {
  std::string stamp = format_timestamp(clock.wall_now(), true);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const std::string base = file.filename().string() + ".unusable-" + stamp;
  std::vector<std::filesystem::path> taken{file.parent_path() / base};
  for (int i = 1; i < 100; ++i) taken.push_back(file.parent_path() / (base + "-" + std::to_string(i)));
  for (const auto& name : taken) write_file(name, "taken");
  return taken;
}

inline std::vector<LogEntry> warnings(const Logger& logger) {
  std::vector<LogEntry> out;
  for (auto& e : logger.recent_log_entries()) {
    if (e.level == "warn") out.push_back(e);
  }
  return out;
}

}  // namespace vexa::test
