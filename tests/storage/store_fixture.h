#pragma once
// A data folder of its own per test, a real logger, and a machine of a chosen size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

inline std::vector<LogEntry> warnings(const Logger& logger) {
  std::vector<LogEntry> out;
  for (auto& e : logger.recent_log_entries()) {
    if (e.level == "warn") out.push_back(e);
  }
  return out;
}

}  // namespace vexa::test
