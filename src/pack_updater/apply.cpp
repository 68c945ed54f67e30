/*
 * Runs one update in a fixed order. It checks that every conflict has a resolution and folds the
 * player's decisions into the check's download, deletion and kept lists. It then fixes the staging
 * paths, reuses staged files that already verify, downloads and unpacks archives for the
 * archive-sourced files that are still missing, and fetches URL files in parallel. Every staged
 * file is verified once more before `commit_pack_update` receives the lists. `progress_` only
 * exists from the middle of `run`, so nothing may report before that point.
 */
#include "pack_updater/apply.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "archive/pack_archive.h"
#include "catalog_service/local_meta.h"
#include "fsutil/free_space.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/download.h"
#include "log/logger.h"
#include "pack_updater/commit.h"
#include "pack_updater/transfer.h"
#include "paths/paths.h"
#include "platform/file_stat.h"
#include "platform/os_error.h"

namespace vexa::pack {

namespace {

using catalog::ConflictKind;
using catalog::ManifestArchive;
using catalog::ManifestFile;

// Used by `verify_staged` when a staged file is missing, is not a regular file or has the wrong
// size. A checksum mismatch gets its own error.
UserError staged_error(std::string message) {
  return user_error(ErrorCode::integrity, "Повреждённый временный файл", std::move(message));
}

// A regular file (never a link) of exactly `size` bytes whose SHA-256 is `sha256`.
bool holds_verified(const fs::path& path, std::uint64_t size, const std::string& sha256, const CancelToken& token) {
  // Not following links makes a link at the staged path fail `is_regular` and get fetched again.
  // The size test comes first, so a file of the wrong length is never hashed. A hash cut short by
  // cancellation also reads as "not verified".
  auto st = platform::stat_no_follow(path);
  if (!st || !st->is_regular() || st->size != size) return false;
  auto digest = hash::hash_file(path, hash::Algorithm::Sha256, token);
  return digest && *digest == sha256;
}

class Apply {
 public:
  Apply(const OperationContext& context, PackCheckResult check, const http::HttpClient& client, Logger& logger,
        const fs::path& instance, const catalog::ManifestJson& manifest, const Resolutions& resolutions,
        const CancelToken& token, const ApplyOptions& options)
      : context_(std::make_shared<const OperationContext>(context)),
        check_(std::move(check)),
        client_(client),
        logger_(logger),
        instance_(instance),
        manifest_(manifest),
        resolutions_(resolutions),
        token_(token),
        options_(options) {}

  Result<PackInstanceState> run();

 private:
  Status apply_resolutions();
  Status prepare_staging();
  Status find_staged();
  Status fetch_archives();
  Status fetch_archive(const ManifestArchive& archive, const std::vector<ManifestFile>& files);
  Status verify_staged() const;
  void report(ProgressStage stage, std::string label, std::int64_t bytes, std::uint64_t files, bool forced) const {
    report_transfer_progress(progress_, stage, std::move(label), bytes, files, forced);
  }

  std::shared_ptr<const OperationContext> context_;
  PackCheckResult check_;
  const http::HttpClient& client_;
  Logger& logger_;
  PackFolder instance_;
  const catalog::ManifestJson& manifest_;
  const Resolutions& resolutions_;
  const CancelToken& token_;
  const ApplyOptions& options_;

  // Paths the player chose to replace. The commit backs these up before overwriting or deleting
  // them.
  std::vector<std::string> backup_list_;
  fs::path staging_version_;
  fs::path staging_files_;
  fs::path staging_archives_;
  // Downloads that were not found verified in staging. `run` splits them into `url_files_` and
  // `archive_files_`.
  std::vector<ManifestFile> fetch_;
  std::vector<ManifestFile> url_files_;
  std::map<std::string, std::vector<ManifestFile>> archive_files_;  // by archive id
  // Bytes of staged files reused from an earlier run. They count as already done in the progress.
  std::uint64_t reused_bytes_ = 0;
  TransferProgress progress_;
};

Status Apply::apply_resolutions() {
  for (const auto& conflict : check_.conflicts) {
    // `find(...)->second` is only valid because `run` calls `check_resolutions` first, which makes
    // sure every conflict has an entry.
    const ConflictResolution decision = resolutions_.find(conflict.path)->second;
    if (conflict.kind == ConflictKind::obsolete_modified) {
      // "keep": the file stays and, no longer in the manifest, leaves the records.
      if (decision == ConflictResolution::replace) {
        backup_list_.push_back(conflict.path);
        check_.deletions.push_back(conflict.path);
      }
      continue;
    }
    // A modified-file conflict must have its manifest entry in `conflict_files`; a missing one
    // means the check result does not hold together.
    auto file = check_.conflict_files.find(conflict.path);
    if (file == check_.conflict_files.end())
      return fail(ErrorCode::unknown, "Внутренняя ошибка конфликта", conflict.path);
    if (decision == ConflictResolution::replace) {
      backup_list_.push_back(conflict.path);
      check_.downloads.push_back(file->second);
      continue;
    }
    // "keep": the player's file is hashed and recorded with its own digest, the manifest's digest,
    // its size and its time. It is neither downloaded nor deleted, and `new_state` records it from
    // this entry.
    auto target = instance_.join(conflict.path);
    if (!target) return fail(target.error());
    auto st = platform::stat_no_follow(*target);
    if (!st) return fail(user_error_from_io(st.error()));
    auto digest = hash::hash_file(*target, hash::Algorithm::Sha256, token_);
    if (!digest) return fail(digest.error());
    check_.kept.push_back(
        KeptFile{file->second, std::move(*digest), file->second.sha256, st->size, file_mtime_ms(*st)});
  }
  return {};
}

Status Apply::prepare_staging() {
  const fs::path staging_root = catalog::service_dir(instance_.path()) / "staging";
  // Characters outside the allowed set become "_", so version "1.2 beta" stages under
  // "staging/1.2_beta".
  staging_version_ = staging_root / staging_folder_name(manifest_.version);
  // Removed whole after a successful run: it must never be the service folder itself.
  if (!paths::is_within(staging_root, staging_version_))
    return fail(ErrorCode::unknown, "Некорректная папка загрузки", staging_version_.string());
  staging_files_ = staging_version_ / "files";
  staging_archives_ = staging_version_ / "archives";
  // Both subfolders must pass `ensure_inside_root` for the instance before anything is written to
  // them.
  if (auto inside = fsutil::ensure_inside_root(instance_.path(), staging_files_); !inside) return inside;
  if (auto inside = fsutil::ensure_inside_root(instance_.path(), staging_archives_); !inside) return inside;
  return {};
}

Status Apply::find_staged() {
  const PackFolder files(staging_files_);
  for (const auto& file : check_.downloads) {
    if (auto ok = token_.check_cancelled(); !ok) return ok;
    auto staged = files.join(file.path);
    if (!staged) return fail(staged.error());
    // A file left verified by an interrupted earlier run is counted as reused instead of being
    // fetched again.
    if (holds_verified(*staged, file.size, file.sha256, token_)) {
      reused_bytes_ += file.size;
    } else {
      fetch_.push_back(file);
    }
  }
  if (auto ok = token_.check_cancelled(); !ok) return ok;  // a digest cut short reads as "not staged"
  return {};
}

Status Apply::fetch_archive(const ManifestArchive& archive, const std::vector<ManifestFile>& files) {
  if (auto ok = token_.check_cancelled(); !ok) return ok;
  // The archive is kept under its id. A verified copy from an earlier run skips the download, and
  // its whole size is reported as done at once.
  const fs::path path = staging_archives_ / fmt::format("{}.zip", archive.id);
  if (holds_verified(path, archive.size, archive.sha256, token_)) {
    report(ProgressStage::download, fmt::format("Архив {} найден во временной папке", archive.id),
           static_cast<std::int64_t>(archive.size), 0, true);
  } else {
    if (auto ok = token_.check_cancelled(); !ok) return ok;
    // The download is checked against the manifest's size and SHA-256. It uses the one URL, at
    // most 4 attempts and the allowed-hosts URL policy.
    http::DownloadRequest request{.expected_size = archive.size,
                                  .expected_digest = http::ExpectedDigest{http::HashKind::Sha256, archive.sha256},
                                  .mirrors = {archive.url},
                                  .target = path,
                                  .attempts = 4,
                                  .policy = http::UrlPolicy::AllowedHosts};
    const http::DownloadProgress on_bytes = [&](std::int64_t delta) {
      report_archive_bytes(progress_, archive.id, delta);
    };
    if (auto ok = http::download_file(request, client_, token_, on_bytes, logger_, *options_.clock); !ok) return ok;
  }

  const PackFolder staged(staging_files_);
  // Maps each archive entry to every staged path that takes its content, so one entry can fill
  // several files.
  archive::WantedEntries wanted;
  for (const auto& file : files) {
    const auto* source = std::get_if<catalog::ArchiveSource>(&file.source);
    if (!source) continue;
    auto target = staged.join(file.path);
    if (!target) return fail(target.error());
    wanted[source->entry].push_back(archive::WantedEntry{*target, file.sha256, file.size});
  }
  report(ProgressStage::extract, fmt::format("Распаковка архива {}", archive.id), 0, 0, true);
  if (auto ok = token_.check_cancelled(); !ok) return ok;
  auto extracted = archive::extract_pack_archive(path, staging_files_, std::move(wanted), token_);
  if (!extracted) return fail(extracted.error());
  for (const auto& file : *extracted) {
    // An extracted entry with a temporary path is moved onto its staged target; an empty temporary
    // path needs no move.
    if (!file.temp_path.empty())
      if (auto moved = fsutil::replace_file(file.temp_path, file.target, *options_.clock); !moved) return moved;
    report_file_done(progress_, ProgressStage::extract, progress_.files_total, [&](std::uint64_t done) {
      return fmt::format("Распаковка архива {} ({} / {})", archive.id, done, progress_.files_total);
    });
  }
  return {};
}

Status Apply::fetch_archives() {
  // Archives are fetched one at a time in manifest order. Those with no pending file are skipped.
  for (const auto& archive : manifest_.archives) {
    auto files = archive_files_.find(archive.id);
    if (files == archive_files_.end()) continue;
    if (auto ok = fetch_archive(archive, files->second); !ok) return ok;
  }
  return {};
}

Status Apply::verify_staged() const {
  const PackFolder files(staging_files_);
  // Every download is checked, reused ones included. An interrupted extraction or transfer can
  // leave a file present but not matching.
  for (const auto& file : check_.downloads) {
    if (auto ok = token_.check_cancelled(); !ok) return ok;
    auto staged = files.join(file.path);
    if (!staged) return fail(staged.error());
    auto st = platform::stat_no_follow(*staged);
    if (!st) return fail(staged_error(fmt::format("Временный файл «{}» отсутствует.", file.path)));
    if (!st->is_regular() || st->size != file.size)
      return fail(staged_error(fmt::format("Временный файл «{}» имеет неверный размер.", file.path)));
    auto digest = hash::hash_file(*staged, hash::Algorithm::Sha256, token_);
    if (!digest) return fail(digest.error());
    if (*digest != file.sha256) {
      // The mismatching file is removed, so the next run's `find_staged` fetches it again instead
      // of reusing it.
      std::error_code ignored;
      fs::remove(*staged, ignored);
      return fail(ErrorCode::integrity, "Нарушена целостность файла",
                  fmt::format("Контрольная сумма файла «{}» не совпала с манифестом.", file.path));
    }
  }
  return {};
}

Result<PackInstanceState> Apply::run() {
  if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
  if (auto made = fsutil::ensure_dir(instance_.path()); !made) return fail(made.error());
  if (auto ok = check_resolutions(check_.conflicts, resolutions_); !ok) return fail(ok.error());
  if (auto ok = apply_resolutions(); !ok) return fail(ok.error());
  if (auto ok = prepare_staging(); !ok) return fail(ok.error());

  std::uint64_t total_bytes = 0;
  // Counts every download, reused or not; it becomes one bound of the progress total.
  for (const auto& file : check_.downloads) total_bytes += file.size;
  if (auto ok = find_staged(); !ok) return fail(ok.error());

  std::uint64_t fetch_bytes = 0, url_bytes = 0, archive_bytes = 0;
  for (const auto& file : fetch_) {
    fetch_bytes += file.size;
    if (std::holds_alternative<catalog::UrlSource>(file.source)) {
      url_files_.push_back(file);
      url_bytes += file.size;
    } else {
      archive_files_[std::get<catalog::ArchiveSource>(file.source).archive].push_back(file);
    }
  }
  // An archive counts once at its full size, however many files it supplies.
  for (const auto& archive : manifest_.archives)
    if (archive_files_.contains(archive.id)) archive_bytes += archive.size;

  // Example: URL files of 10 and 20 MiB plus a 5 MiB file from a 50 MiB archive give url 30,
  // archive 50 and fetch 35, so 115 MiB must be free. The check is skipped when nothing is
  // fetched.
  if (!fetch_.empty()) {
    // URL files are counted twice: the part file, then the moved copy's old version.
    if (auto ok =
            fsutil::check_free_space(instance_.path(), url_bytes + archive_bytes + fetch_bytes, options_.free_space);
        !ok)
      return fail(ok.error());
  }
  if (auto made = fsutil::ensure_dir(staging_files_); !made) return fail(made.error());
  if (auto made = fsutil::ensure_dir(staging_archives_); !made) return fail(made.error());

  // `fetch_` holds only entries of `downloads`, so the count of files already done cannot wrap
  // below zero.
  const std::uint64_t files_total = check_.downloads.size();
  // Archive downloads report the full archive size, which can exceed the files' own sizes. The
  // larger sum is the total, so a 5 MiB file from a 50 MiB archive with nothing reused gives a
  // total of 50 MiB.
  progress_ = TransferProgress::start(context_, reused_bytes_, files_total - fetch_.size(),
                                      std::max(total_bytes, url_bytes + archive_bytes + reused_bytes_), files_total,
                                      *options_.clock);
  if (!fetch_.empty()) report(ProgressStage::download, "Подготовка загрузки файлов сборки", 0, 0, true);

  // Archives come first, one by one. URL files then download with `options_.workers` transfers at
  // a time into the same files folder.
  if (auto ok = fetch_archives(); !ok) return fail(ok.error());
  if (!url_files_.empty()) {
    const PackDownloads where{staging_files_, &client_, &logger_, options_.clock, options_.workers};
    if (auto ok = download_pack_files(where, url_files_, progress_, files_total, token_); !ok) return fail(ok.error());
  }
  if (auto ok = verify_staged(); !ok) return fail(ok.error());
  report(ProgressStage::apply, "Применение файлов сборки", 0, 0, true);

  // The check's lists are moved into the commit input, so `run` can only work once per `Apply`.
  const CommitInput commit{.instance = instance_.path(),
                           .staging_files = staging_files_,
                           .staging_version = staging_version_,
                           .backup_list = std::move(backup_list_),
                           .downloads = std::move(check_.downloads),
                           .deletions = std::move(check_.deletions),
                           .kept = std::move(check_.kept),
                           .seen = std::move(check_.seen),
                           .manifest = &manifest_};
  return commit_pack_update(commit, logger_, token_, options_);
}

}  // namespace

// Example: "1.2 beta" becomes "1.2_beta". An empty version or another name that fails the path
// check takes the "version-" hash form.
std::string staging_folder_name(std::string_view version) {
  std::string name;
  name.reserve(version.size());
  for (char c : version) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    name += kept ? c : '_';
  }
  // Only a name that passes `check_relative_path` and holds no slash is used as it is.
  if (!paths::check_relative_path(name) && name.find('/') == std::string::npos) return name;
  return "version-" + hash::sha256_hex(version).substr(0, 16);
}

// Builds the same folder path as `prepare_staging`. If either check fails it returns without
// removing anything.
void remove_committed_staging(const fs::path& instance, std::string_view version) {
  const fs::path root = catalog::service_dir(instance) / "staging";
  const fs::path folder = root / staging_folder_name(version);
  if (!paths::is_within(root, folder) || !fsutil::ensure_inside_root(instance, folder)) return;
  fsutil::remove_path_if_present(folder);
}

Result<PackInstanceState> apply_pack_update(const OperationContext& context, PackCheckResult check,
                                            const http::HttpClient& client, Logger& logger, const fs::path& instance,
                                            const catalog::ManifestJson& manifest, const Resolutions& resolutions,
                                            const CancelToken& token, const ApplyOptions& options) {
  // A fresh `Apply` is built for each call. The manifest, resolutions, token and options are held
  // by reference, so they must outlive this call.
  return Apply(context, std::move(check), client, logger, instance, manifest, resolutions, token, options).run();
}

}  // namespace vexa::pack
