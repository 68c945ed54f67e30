#include "fsutil/fsutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "fsutil/process_records.h"
#include "fsutil/temp_folders.h"
#include "json/strict.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/file_io.h"
#include "platform/file_stat.h"
#include "platform/folder_list.h"
#include "platform/os_error.h"

namespace vexa::fsutil {

namespace {

constexpr int kRenameAttempts = 6;
constexpr std::chrono::milliseconds kRenamePauseStep{80};

// Wall-clock nanoseconds, bumped past the last value handed out so two temporary
// files of one process never share a name even within one clock tick.
std::uint64_t unique_nanos() {
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t now = wall_clock_nanos();
  auto prev = last.load();
  std::uint64_t next;
  do {
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next));
  return next;
}

bool starts_with_components(const fs::path& path, const fs::path& root) {
  auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// What a temporary file beside `target` is named after.
std::string temp_base_name(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !paths::is_valid_utf8(name)) name = "data";
  return name;
}

// The fields of a temporary file's name ("{name}.{pid}.{nanos}.tmp"), or none when the
// name is not of that form.
struct TempName {
  std::string_view target;  // the target's file name
  ProcessStamp writer;      // the writing process and when it named the file
};

std::optional<TempName> parse_temp_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  auto read = read_process_stamp(name);
  if (!read || !read->stem || read->stem->empty()) return std::nullopt;
  return TempName{*read->stem, read->stamp};
}

enum class Swept : std::uint8_t { files, folders };

// What a folder that the sweep could not remove whole is told to (its name in the swept
// folder, and what stayed of it).
using FolderLeft = std::function<void(std::string_view name, const platform::FolderHandle::Left& left)>;

// Removes the entries of the folder held as `folder` of the kind asked for (never a link)
// that are named as temporary ones and `stale`, through the folder's handle: files, and
// folders with their trees.
void sweep(const platform::FolderHandle& folder, Swept kind, const std::function<bool(const TempName&)>& stale,
           const FolderLeft& left = nullptr) {
  (void)platform::list_folder(folder, [&](std::string_view name, platform::EntryType type) {
    const auto parsed = parse_temp_name(name);
    if (!parsed || !stale(*parsed)) return;
    if (kind == Swept::files && type == platform::EntryType::regular) (void)folder.remove_regular_file(name);
    if (kind == Swept::folders && type == platform::EntryType::directory) {
      if (auto removed = folder.remove_folder(name); !removed && left) left(name, removed.error());
    }
  });
}

// The same in the folder at `dir` for the entries that are `taken` and whose writer no
// longer runs.
void sweep(const fs::path& dir, Swept kind, const std::function<bool(const TempName&)>& taken,
           const FolderLeft& left = nullptr) {
  const auto folder = platform::FolderHandle::open(dir.empty() ? fs::path(".") : dir);
  if (!folder) return;
  sweep(
      *folder, kind, [&](const TempName& temp) { return taken(temp) && !platform::process_exists(temp.writer.pid); },
      left);
}

// Whether the process that has the writer's identifier now may have named the file: it
// runs, and began before the moment in the name (or the system does not tell when).
bool may_have_named(const ProcessStamp& writer) {
  if (const auto start = platform::process_start(writer.pid)) return start->wall_nanos <= writer.nanos;
  return platform::process_exists(writer.pid);
}

bool any(const TempName&) { return true; }

}  // namespace

void sweep_stale_temp_files(const fs::path& target) {
  const std::string name = temp_base_name(target);
  sweep(target.parent_path(), Swept::files, [&](const TempName& temp) { return temp.target == name; });
}

void sweep_stale_temp_files_in(const fs::path& dir) { sweep(dir, Swept::files, any); }

void sweep_stale_temp_folders_in(const fs::path& dir, Logger& logger, std::string_view scope) {
  sweep(dir, Swept::folders, any, [&](std::string_view name, const platform::FolderHandle::Left& left) {
    const fs::path folder = dir / name;
    logger.log_warn(scope,
                    left.entry.empty()
                        ? fmt::format("Временная папка «{}» не удалена: {}", folder.string(), left.error.message())
                        : fmt::format("Временная папка «{}» не удалена целиком: не удалось удалить «{}» ({})",
                                      folder.string(), left.entry.string(), left.error.message()));
  });
}

void sweep_temp_files_of(const platform::FolderHandle& dir, std::span<const ProcessStamp> writers) {
  sweep(dir, Swept::files, [&](const TempName& temp) {
    return std::any_of(
               writers.begin(), writers.end(),
               [&](const ProcessStamp& w) { return w.pid == temp.writer.pid && temp.writer.nanos >= w.nanos; }) &&
           !may_have_named(temp.writer);
  });
}

bool is_temp_name(std::string_view name) { return parse_temp_name(name).has_value(); }

Status ensure_dir(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(user_error_from_io(ec));
  return {};
}

fs::path temp_path_for(const fs::path& target) {
  const std::string suffix = fmt::format(".{}.{}.tmp", platform::process_id(), unique_nanos());
  const std::string& text = target.native();
  const std::string_view name = std::string_view(text).substr(text.rfind('/') + 1);
  if (!name.empty() && name != "." && name != ".." && paths::is_valid_utf8(name)) {
    // The target's own text with the suffix: one path built instead of three.
    return fs::path(text + suffix);
  }
  return target.parent_path() / (temp_base_name(target) + suffix);
}

Status replace_file(const fs::path& source, const fs::path& target) {
  return replace_file(source, target, system_clock());
}

Status replace_file(const fs::path& source, const fs::path& target, const Clock& clock) {
  // Over an existing file, ext4 makes a rename slow under the lock of the folder that
  // every other change to it waits on (4,000 small files replaced by 16 threads: 0.6 s,
  // against 0.2 s when the names are swapped and the old file removed after). A swap
  // leaves the old file under the source's name for a moment, so it is done only where
  // that name is a temporary one in a folder on this process's list, which the next
  // start sweeps after a kill in that moment.
  if (is_temp_name(source.filename().native()) && list_temp_folder(source.parent_path()) &&
      !platform::replace_by_exchange(source, target))
    return {};
  const CancelToken never;
  std::error_code last;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec) return {};
    last = ec;
    if (attempt + 1 < kRenameAttempts) clock.sleep_for(never, kRenamePauseStep * (attempt + 1));
  }

  if (target.has_parent_path()) {
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
  }
  if (std::error_code ec; fs::rename(source, target, ec), !ec) return {};

  // The target is never deleted first: a copy beside it (for instance when the source
  // lies on another file system) replaces it in one rename or not at all.
  (void)list_temp_folder(target.parent_path());
  const fs::path copy = temp_path_for(target);
  if (!platform::copy_file_synced(source, copy)) {
    std::error_code ec;
    fs::rename(copy, target, ec);
    if (!ec) {
      fs::remove(source, ec);
      return {};
    }
  }
  std::error_code ignored;
  fs::remove(copy, ignored);
  return fail(user_error_from_io(last));
}

std::string to_pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, FileAccess access) {
  if (target.has_parent_path()) {
    if (auto st = ensure_dir(target.parent_path()); !st) return st;
  }
  // Listed first: a kill while the file is written leaves it to the next start's sweep.
  (void)list_temp_folder(target.parent_path());
  const fs::path temp = temp_path_for(target);
  const auto ec = platform::write_file_synced(temp, bytes, access);
  Status done = ec ? Status(fail(user_error_from_io(ec))) : replace_file(temp, target);
  // A write that did not land leaves nothing of its own beside the target.
  if (!done) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return done;
}

Status write_json_atomic(const fs::path& target, const nlohmann::ordered_json& value, FileAccess access,
                         JsonLayout layout) {
  std::string text;
  try {
    text =
        value.dump(layout == JsonLayout::pretty ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception& e) {
    return fail(ErrorCode::unknown, "Ошибка сериализации JSON", json::describe_exception(e));
  }
  return write_file_atomic(target, text, access);
}

namespace {

std::optional<UserError> read_refusal(const fs::path& path, const platform::ReadFailure& failure,
                                      std::uint64_t max_bytes) {
  using Kind = platform::ReadFailure::Kind;
  if (failure.kind == Kind::not_regular)
    return user_error(ErrorCode::filesystem, "Файл недоступен для чтения",
                      fmt::format("«{}» не является обычным файлом.", path.string()));
  if (failure.kind == Kind::too_large)
    return user_error(ErrorCode::filesystem, "Файл слишком большой",
                      fmt::format("Файл «{}» больше {} байт.", path.string(), max_bytes));
  if (failure.kind == Kind::link) return link_refusal(path);
  return std::nullopt;
}

template <class Bytes>
Result<Bytes> bounded_read_result(const fs::path& path, std::expected<Bytes, platform::ReadFailure> bytes,
                                  std::uint64_t max_bytes) {
  if (bytes) return std::move(*bytes);
  if (auto refusal = read_refusal(path, bytes.error(), max_bytes)) return fail(std::move(*refusal));
  return fail(user_error_from_io(bytes.error().error));
}

}  // namespace

Result<std::string> read_file_bounded(const fs::path& path, std::uint64_t max_bytes, ReadMode mode) {
  return bounded_read_result(path, platform::read_regular_file(path, max_bytes, mode), max_bytes);
}

Result<platform::FileBytes> read_large_file_bounded(const fs::path& path, std::uint64_t max_bytes) {
  return bounded_read_result(path, platform::read_regular_file_bytes(path, max_bytes), max_bytes);
}

Result<std::optional<std::string>> read_file_if_present(const fs::path& path, std::uint64_t max_bytes, ReadMode mode) {
  auto bytes = platform::read_regular_file(path, max_bytes, mode);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (auto refusal = read_refusal(path, bytes.error(), max_bytes)) return fail(std::move(*refusal));
  if (platform::classify_io_error(bytes.error().error) == platform::IoErrorKind::not_found)
    return std::optional<std::string>{};
  return fail(user_error_from_io(bytes.error().error));
}

UserError json_read_error(const fs::path& path, std::string_view description) {
  return user_error(ErrorCode::filesystem, "Ошибка чтения JSON", fmt::format("{}: {}", path.string(), description));
}

Status ensure_inside_root(const fs::path& root, const fs::path& path) { return RootGuard(root).check(path); }

UserError link_refusal(const fs::path& path) {
  return with_hint(user_error(ErrorCode::filesystem, "Небезопасная ссылка",
                              fmt::format("Файл {} является символической ссылкой.", path.string())),
                   "Удалите ссылку и повторите.");
}

RootGuard::RootGuard(fs::path root) : root_(std::move(root)) {}

Status RootGuard::check_folder_of(const fs::path& path) {
  if (!canonical_root_) {
    std::error_code ec;
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return fail(user_error_from_io(ec));
    canonical_root_ = std::move(canonical);
  }

  fs::path candidate = path.has_parent_path() ? path.parent_path() : path;
  if (inside_.contains(candidate.native())) return {};
  for (;;) {
    std::error_code st_ec;
    auto st = fs::symlink_status(candidate, st_ec);
    if (!st_ec && fs::exists(st)) break;
    fs::path parent = candidate.parent_path();
    if (!candidate.has_parent_path() || parent == candidate) return {};
    candidate = std::move(parent);
  }

  std::error_code ec;
  const fs::path canonical_candidate = fs::canonical(candidate, ec);
  if (ec) return fail(user_error_from_io(ec));
  if (!starts_with_components(canonical_candidate, *canonical_root_)) {
    return fail(
        with_hint(user_error(ErrorCode::filesystem, "Небезопасная ссылка",
                             fmt::format("Каталог {} ведёт за пределы папки {}.", candidate.string(), root_.string())),
                  fmt::format("Удалите символическую ссылку или junction из папки {}.", root_.string())));
  }
  // Only a folder that exists is remembered: a missing one may still be made a link.
  inside_.insert(candidate.native());
  return {};
}

Status RootGuard::check(const fs::path& path) {
  if (auto inside = check_folder_of(path); !inside) return inside;
  std::error_code st_ec;
  auto st = fs::symlink_status(path, st_ec);
  if (st_ec || !fs::exists(st)) return {};
  if (fs::is_symlink(st)) return fail(link_refusal(path));
  return {};
}

void remove_path_if_present(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_directory(st) && !fs::is_symlink(st)) {
    // remove_all deletes links inside the tree as entries; it never follows them.
    fs::remove_all(path, ec);
  } else {
    fs::remove(path, ec);
  }
}

}  // namespace vexa::fsutil
