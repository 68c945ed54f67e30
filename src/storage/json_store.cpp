#include "storage/json_store.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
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

std::optional<fs::path> move_aside_unusable(const fs::path& file, const UserError& why, Logger& logger,
                                            const Clock& clock, std::string_view consequence) {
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
  logger.log_warn(log_scope, fmt::format("Файл «{}» не удалось прочитать ({}) и не удалось переименовать ({}); "
                                         "файл оставлен как есть",
                                         file.string(), why.text(), ec ? ec.message() : "имя занято"));
  return std::nullopt;
}

StoreFile::StoreFile(fs::path file, Logger& logger, const Clock& clock, StoreWording wording)
    : file_(std::move(file)), logger_(logger), clock_(clock), wording_(wording) {}

void StoreFile::sweep_stale_temp_files_once() {
  std::call_once(swept_, [this] { fsutil::sweep_stale_temp_files(file_); });
}

bool StoreFile::set_aside_unreadable(const UserError& why) {
  unreadable_in_place_ = why;
  return moved_out_of_the_way();
}

bool StoreFile::moved_out_of_the_way() {
  if (!unreadable_in_place_) return true;
  std::error_code ec;
  // Gone, or moved by the player: nothing of theirs is in the way now.
  if (!fs::exists(fs::symlink_status(file_, ec))) {
    unreadable_in_place_.reset();
    return true;
  }
  if (!move_aside_unusable(file_, *unreadable_in_place_, logger_, clock_, wording_.fresh_start)) return false;
  unreadable_in_place_.reset();
  return true;
}

Status StoreFile::make_way_for_save() {
  if (moved_out_of_the_way()) return {};
  return fail(with_hint(
      user_error(ErrorCode::filesystem, std::string(wording_.refused_title),
                 fmt::format("Файл «{}» не удалось прочитать, и его не удалось переименовать, чтобы сохранить его "
                             "содержимое. Изменения {} не записаны.",
                             file_.string(), wording_.whose_changes)),
      "Переименуйте или удалите этот файл вручную и повторите."));
}

}  // namespace vexa::storage
