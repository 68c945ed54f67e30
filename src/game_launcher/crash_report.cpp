/*
 * Finds the newest regular ".txt" crash report in the game folder's "crash-reports" and turns it
 * into a view for the interface. The listing only compares modification seconds; just the winning
 * file is read, bounded, and its text is cut when long.
 */
#include "game_launcher/crash_report.h"

#include <chrono>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/file_stat.h"

namespace vexa::game {

namespace fs = std::filesystem;

namespace {

// One listed report kept while scanning, with its name already in UTF-8 for the view.
struct Candidate {
  fs::path path;
  std::string name;
  std::int64_t mtime = 0;
};

}  // namespace

nlohmann::ordered_json to_json(const CrashReportView& report) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["fileName"] = report.file_name;
  j["modifiedAt"] = report.modified_at;
  j["content"] = report.content;
  return j;
}

std::optional<CrashReportView> find_latest_crash_report(const fs::path& game_dir,
                                                        std::optional<std::int64_t> not_before) {
  const fs::path folder = game_dir / "crash-reports";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;

  std::optional<Candidate> best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::string name = paths::to_valid_utf8(path.filename().native());
    if (!name.ends_with(".txt")) continue;
    auto stat = platform::stat_no_follow(path);
    if (!stat || !stat->is_regular()) continue;
    // A time before 1970 counts as 0, so a `not_before` of 0 still admits it.
    const std::int64_t mtime = std::max<std::int64_t>(stat->mtime_sec, 0);
    if (not_before && mtime < *not_before) continue;
    // The strict ">" keeps the first listed among equal seconds: of two files both at second 500,
    // the earlier listed stays.
    if (!best || mtime > best->mtime) best = Candidate{path, std::move(name), mtime};
  }
  // A listing that breaks off keeps what it found so far.
  if (!best) return std::nullopt;

  // A report of any size shows its start; one that cannot be read shows nothing.
  auto bytes =
      fsutil::read_file_bounded(best->path, kCrashReportReadBytes, {.oversize = fsutil::Oversize::read_prefix});
  if (!bytes) return std::nullopt;
  std::string text = paths::to_valid_utf8(*bytes);
  // A 40 KiB report exceeds 32 KiB and becomes its first 12,000 characters plus a note naming the
  // file; exactly 32 KiB stays whole.
  if (text.size() > kCrashReportFullBytes) {
    text = fmt::format("{}\n\n... (отчёт сокращён, полный файл: {})", paths::first_chars(text, kCrashReportCutChars),
                       best->name);
  }
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(best->mtime));
  return CrashReportView{best->name, format_timestamp(when, false), std::move(text)};
}

}  // namespace vexa::game
