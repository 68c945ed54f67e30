#include "storage/json_store.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "log/logger.h"

namespace vexa::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_scope = "launcher";

// "2024-05-01T12-30-45.123Z": the log's time stamp without colons, which Windows
// refuses in file names.
std::string file_stamp(const Clock& clock) {
  std::string stamp = format_timestamp(clock.wall_now(), true);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return stamp;
}

}  // namespace

std::optional<fs::path> move_aside_unusable(const fs::path& file, const UserError& why,
                                            Logger& logger, const Clock& clock,
                                            std::string_view consequence) {
  const std::string base = file.filename().string() + ".unusable-" + file_stamp(clock);
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path aside = file.parent_path() / (attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
    fs::rename(file, aside, ec);
    if (!ec) {
      logger.log_warn(log_scope, fmt::format("Файл «{}» не удалось прочитать ({}); он сохранён как «{}», {}",
                                             file.string(), why.text(), aside.string(), consequence));
      return aside;
    }
    break;
  }
  logger.log_warn(log_scope,
                  fmt::format("Файл «{}» не удалось прочитать ({}) и не удалось переименовать ({}); "
                              "файл оставлен как есть",
                              file.string(), why.text(), ec ? ec.message() : "имя занято"));
  return std::nullopt;
}

}  // namespace vexa::storage
