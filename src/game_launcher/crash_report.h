#pragma once
// The newest crash report the game left in its folder's "crash-reports".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vexa::game {

struct CrashReportView {
  std::string file_name;    // lossily converted to UTF-8
  std::string modified_at;  // RFC 3339 in UTC, whole seconds
  std::string content;      // UTF-8 (invalid bytes replaced), cut past 32 KiB

  bool operator==(const CrashReportView&) const = default;
};

// {fileName, modifiedAt, content}.
nlohmann::ordered_json to_json(const CrashReportView& report);

// Reports are cut to their first 12,000 characters past this many bytes.
inline constexpr std::size_t kCrashReportFullBytes = 32 * 1024;
inline constexpr std::size_t kCrashReportCutChars = 12'000;
// A file larger than this is read only up to it: nothing beyond the cut is ever shown.
inline constexpr std::uint64_t kCrashReportReadBytes = 1ull << 20;

// The regular ".txt" file (name ending as written, no folder, no link) of
// game_dir/crash-reports with the latest modification second; among equal seconds the
// first listed. Files older than `not_before` (seconds since 1970) are skipped when it
// is given. None when there is none or it cannot be read. Never fails.
std::optional<CrashReportView> find_latest_crash_report(const std::filesystem::path& game_dir,
                                                        std::optional<std::int64_t> not_before);

}  // namespace vexa::game
