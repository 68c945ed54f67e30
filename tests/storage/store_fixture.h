#pragma once
// A data folder of its own per test, a real logger, and a machine of a chosen size.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "error/clock.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::test {

inline constexpr std::uint64_t mib = 1024 * 1024;

// Wall time that a test sets; steady time and sleeping are not used by the stores.
class SetClock : public Clock {
 public:
  explicit SetClock(std::chrono::system_clock::time_point t) : wall_(t.time_since_epoch().count()) {}
  std::chrono::steady_clock::time_point now() const override { return {}; }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(wall_.load()));
  }
  bool sleep_for(const CancelToken&, std::chrono::nanoseconds) const override { return false; }
  void set(std::chrono::system_clock::time_point t) { wall_ = t.time_since_epoch().count(); }

 private:
  std::atomic<std::chrono::system_clock::rep> wall_;
};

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
