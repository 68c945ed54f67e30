#include "pack_updater/file_check.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "pack_updater/pack_paths.h"
#include "paths/paths.h"
#include "platform/file_stat.h"
#include "platform/os_error.h"

namespace vexa::pack {

namespace {

using catalog::ConflictKind;
using catalog::ConflictView;
using catalog::ManifestFile;
using platform::FileStat;

constexpr std::size_t kProgressEvery = 100;
constexpr std::size_t kListedExtraMods = 5;

bool is_not_found(const std::error_code& ec) {
  return platform::classify_io_error(ec) == platform::IoErrorKind::not_found;
}

// What stands at a manifest path, when it is not a regular file the check can read.
std::optional<UserError> refuse_entry(const FileStat& st, const fs::path& target, std::string_view path) {
  if (st.is_symlink()) return fsutil::link_refusal(target);
  if (st.is_directory())
    return user_error(ErrorCode::filesystem, "Конфликт папки и файла",
                      fmt::format("На месте файла «{}» находится папка. Удалите или переименуйте её вручную.", path));
  if (!st.is_regular())
    return user_error(ErrorCode::filesystem, "Неподдерживаемый тип файла",
                      fmt::format("На месте файла «{}» находится не обычный файл. Удалите его вручную.", path));
  return std::nullopt;
}

bool shortcut_applies(const ManagedFileRecord* record, const ManifestFile& file, const FileStat& st, double mtime) {
  return record && record->mode == catalog::FileMode::managed && !record->kept() && record->size == st.size &&
         std::fabs(record->mtime_ms - mtime) < 1.0 && record->sha256 == file.sha256;
}

class Check {
 public:
  Check(const OperationContext& context, const fs::path& instance, const catalog::ManifestJson& manifest,
        const CancelToken& token, bool full_verify)
      : context_(context),
        folder_(instance),
        guard_(folder_.path()),
        manifest_(manifest),
        token_(token),
        full_verify_(full_verify) {}

  Result<PackCheckResult> run();

 private:
  Status check_manifest_file(const ManifestFile& file);
  Status decide_changed(const ManifestFile& file, const ManagedFileRecord* record, const std::string& digest,
                        const FileStat& st, double mtime);
  Status check_obsolete(const std::string& path, const ManagedFileRecord& record);
  void warn_extra_mods();
  void add_conflict(const ManifestFile& file, ConflictKind kind) {
    result_.conflicts.push_back(ConflictView{file.path, kind, !file.required});
    result_.conflict_files.emplace(file.path, file);
  }
  void add_download(const ManifestFile& file, SeenFile seen) {
    result_.seen.insert_or_assign(file.path, seen);
    result_.downloads.push_back(file);
  }
  void report(std::size_t i, std::size_t n) const {
    send_progress_event(context_, InstallProgress{.stage = ProgressStage::verify,
                                                  .label = fmt::format("Проверка файлов сборки ({} / {})", i, n),
                                                  .bytes_done = i,
                                                  .bytes_total = n,
                                                  .files_done = i,
                                                  .files_total = n,
                                                  .speed = 0});
  }

  const OperationContext& context_;
  PackFolder folder_;
  fsutil::RootGuard guard_;
  const catalog::ManifestJson& manifest_;
  const CancelToken& token_;
  const bool full_verify_;

  std::optional<PackInstanceState> state_;
  std::unordered_map<std::string, const ManagedFileRecord*> records_;  // by NFC path
  std::unordered_set<std::string> manifest_paths_;                     // NFC
  PackCheckResult result_;
};

Result<PackCheckResult> Check::run() {
  if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
  if (auto made = fsutil::ensure_dir(folder_.path()); !made) return fail(made.error());
  state_ = read_pack_state(folder_.path());
  if (state_) {
    records_.reserve(state_->managed.size());
    for (const auto& [path, record] : state_->managed) records_.emplace(paths::nfc(path), &record);
  }

  const std::size_t n = manifest_.files.size();
  manifest_paths_.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
    if (auto ok = check_manifest_file(manifest_.files[i - 1]); !ok) return fail(ok.error());
    if (i % kProgressEvery == 0 || i == n) report(i, n);
  }

  if (state_) {
    for (const auto& [path, record] : state_->managed) {
      if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
      if (auto ok = check_obsolete(path, record); !ok) return fail(ok.error());
    }
  }
  warn_extra_mods();
  return std::move(result_);
}

Status Check::check_manifest_file(const ManifestFile& file) {
  std::string normalized = paths::nfc(file.path);
  auto target = folder_.join(file.path);
  if (!target) return fail(target.error());
  if (auto inside = guard_.check_folder_of(*target); !inside) return inside;

  auto st = platform::stat_no_follow(*target);
  const ManagedFileRecord* record = nullptr;
  if (auto it = records_.find(normalized); it != records_.end()) record = it->second;
  manifest_paths_.insert(std::move(normalized));
  if (!st) {
    if (!is_not_found(st.error())) return fail(user_error_from_io(st.error()));
    add_download(file, SeenFile{});
    return {};
  }
  if (auto refusal = refuse_entry(*st, *target, file.path)) return fail(std::move(*refusal));
  if (is_user_owned_file(file)) return {};

  const double mtime = file_mtime_ms(*st);
  std::string digest;
  if (!full_verify_ && shortcut_applies(record, file, *st, mtime)) {
    return {};  // the launcher's own copy, untouched since it was recorded
  }
  auto hashed = hash::hash_file(*target, hash::Algorithm::Sha256, token_);
  if (!hashed) return fail(hashed.error());
  if (*hashed == file.sha256) return {};
  return decide_changed(file, record, *hashed, *st, mtime);
}

Status Check::decide_changed(const ManifestFile& file, const ManagedFileRecord* record, const std::string& digest,
                             const FileStat& st, double mtime) {
  const SeenFile seen{true, st.size, mtime};
  if (is_servers_dat(file.path)) {
    add_download(file, seen);
  } else if (!record || record->mode == catalog::FileMode::initial) {
    add_conflict(file, ConflictKind::untracked);
  } else if (record->kept() && !file.required && record->target_sha256 == file.sha256 && digest == record->sha256) {
    result_.kept.push_back(KeptFile{file, digest, file.sha256, st.size, mtime});
  } else if (record->kept()) {
    add_conflict(file, ConflictKind::modified);
  } else if (digest == record->sha256) {
    add_download(file, seen);
  } else {
    add_conflict(file, ConflictKind::modified);
  }
  return {};
}

Status Check::check_obsolete(const std::string& path, const ManagedFileRecord& record) {
  if (record.mode == catalog::FileMode::initial || manifest_paths_.contains(paths::nfc(path)) ||
      is_never_obsolete(path))
    return {};
  auto target = folder_.join(path);
  if (!target) return fail(target.error());
  auto st = platform::stat_no_follow(*target);
  if (!st || !st->is_regular()) return {};  // gone, or not a file the launcher placed
  // A file reached through a link to elsewhere is not the instance's to delete.
  if (!guard_.check_folder_of(*target)) return {};
  auto digest = hash::hash_file(*target, hash::Algorithm::Sha256, token_);
  if (!digest) return fail(digest.error());
  if (record.kept() || *digest != record.sha256) {
    result_.conflicts.push_back(ConflictView{path, ConflictKind::obsolete_modified, true});
  } else {
    result_.seen.insert_or_assign(path, SeenFile{true, st->size, file_mtime_ms(*st)});
    result_.deletions.push_back(path);
  }
  return {};
}

bool ends_with_jar(std::string_view name) {
  return name.size() >= 4 && paths::iequals_ascii(name.substr(name.size() - 4), ".jar");
}

void Check::warn_extra_mods() {
  const fs::path mods = folder_.path() / "mods";
  auto top = platform::stat_no_follow(mods);
  if (!top || !top->is_directory()) return;

  std::unordered_set<std::string> listed;
  for (const auto& path : result_.deletions) listed.insert(paths::nfc(path));
  for (const auto& conflict : result_.conflicts) listed.insert(paths::nfc(conflict.path));

  std::vector<std::string> names;
  std::vector<std::pair<fs::path, std::string>> folders{{mods, "mods"}};
  while (!folders.empty()) {
    auto [dir, relative] = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = paths::to_valid_utf8(it->path().filename().native());
      auto st = platform::stat_no_follow(it->path());
      if (!st || st->is_symlink()) continue;
      const std::string child = relative + "/" + name;
      if (st->is_directory()) {
        folders.emplace_back(it->path(), child);
        continue;
      }
      if (!ends_with_jar(name)) continue;
      const std::string normalized = paths::nfc(child);
      if (manifest_paths_.contains(normalized) || listed.contains(normalized)) continue;
      names.push_back(name);
    }
  }
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  const std::size_t m = names.size();
  std::string shown;
  for (std::size_t i = 0; i < std::min(m, kListedExtraMods); ++i) {
    if (i > 0) shown += ", ";
    shown += names[i];
  }
  const std::string tail = m <= kListedExtraMods ? "" : fmt::format(" и ещё {}", m - kListedExtraMods);
  result_.warnings.push_back(fmt::format(
      "Найдены дополнительные моды игрока ({}): {}{}. Они сохранены, но могут быть несовместимы со сборкой или "
      "сервером.",
      m, shown, tail));
}

}  // namespace

ManagedFileRecord KeptFile::record() const {
  return ManagedFileRecord{sha256, size, mtime_ms, catalog::FileMode::managed, true, target_sha256};
}

Result<PackCheckResult> check_pack_files(const OperationContext& context, const fs::path& instance,
                                         const catalog::ManifestJson& manifest, const CancelToken& token,
                                         bool full_verify) {
  return Check(context, instance, manifest, token, full_verify).run();
}

}  // namespace vexa::pack
