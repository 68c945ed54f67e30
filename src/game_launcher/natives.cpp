/*
 * Unpacks a version's native libraries into its natives folder, and skips the work when the
 * archives match the last record. prepare_natives selects the native libraries and takes a
 * per-folder lock. It fingerprints the archives and compares the result with
 * ".natives-cache.json". On a mismatch it runs extract_natives, which calls extract_one per
 * archive, then writes a new record. extract_one reads each zip under kNativesLimits and filters
 * entry names through skipped_name, entry_target and is_within before writing any file.
 */
#include "game_launcher/natives.h"

#include <system_error>

#include <fmt/format.h>

#include "archive/reader.h"
#include "archive/target_folder.h"
#include "error/keyed_lock.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "log/logger.h"
#include "paths/paths.h"

namespace vexa::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCacheFile = ".natives-cache.json";
// Natives jars hold a few libraries of some MB each.
constexpr archive::Limits kNativesLimits{
    .max_entries = 20'000, .max_entry_bytes = 512ull << 20, .max_total_bytes = 2ull << 30};

// Every reader failure maps to launch_failed with these wordings.
archive::ReaderErrors natives_reader_errors() {
  archive::ReaderErrors e;
  e.code = ErrorCode::launch_failed;
  e.open = archive::Wording{"Не удалось открыть нативную библиотеку", "{path}: {text}"};
  e.unreadable = archive::Wording{"Повреждённая нативная библиотека", "{path}: {text}"};
  e.entry = archive::Wording{"Ошибка чтения нативной библиотеки", "{text}"};
  return e;
}

bool skipped_name(std::string_view name, const std::vector<std::string>& exclude) {
  // Backslashes are already turned to "/" by the caller, so "..\x" is caught here as well.
  if (name.find("..") != std::string_view::npos || name.starts_with('/') || name.starts_with("META-INF/") ||
      name.ends_with(".sha1") || name.ends_with(".git")) {
    return true;
  }
  // Job prefixes are plain prefix matches on the normalized name.
  for (const auto& prefix : exclude)
    if (name.starts_with(prefix)) return true;
  return false;
}

// The natives folder followed by each part of the name that is neither empty nor ".".
fs::path entry_target(const fs::path& root, std::string_view name) {
  // "./lib//a.so" becomes root/lib/a.so, since empty and "." parts are dropped.
  fs::path out = root;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const auto part = name.substr(0, slash);
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

Status extract_one(const NativesJob& job, const fs::path& target, archive::TargetFolder& folders,
                   const CancelToken& token) {
  // A new reader per archive; a failure to open ends the whole extraction.
  auto reader = archive::Reader::open(job.archive, archive::Format::zip, natives_reader_errors(), kNativesLimits);
  if (!reader) return std::unexpected(reader.error());
  for (;;) {
    // Cancellation is checked before every entry.
    if (auto ok = token.check_cancelled(); !ok) return ok;
    auto entry = reader->next(token);
    if (!entry) return std::unexpected(entry.error());
    // An empty entry marks the end of the archive.
    if (!*entry) return {};
    std::string name = (*entry)->name;
    std::replace(name.begin(), name.end(), '\\', '/');
    // Only files are unpacked: a folder comes with its files, and no link is ever made.
    if ((*entry)->type != archive::EntryType::file || name.ends_with('/')) continue;
    if (skipped_name(name, job.exclude)) continue;
    const fs::path file = entry_target(target, name);
    // Second guard after skipped_name: a file resolving outside the target is skipped, not failed.
    if (!paths::is_within(target, file)) continue;
    if (auto ok = folders.ensure_folder(file.parent_path()); !ok) return ok;
    // Entries marked executable get 0755, others 0644.
    const std::uint32_t mode = (*entry)->executable() ? 0755 : 0644;
    auto copied = reader->copy_to_file(file, mode, std::nullopt, std::nullopt, token);
    if (!copied) return std::unexpected(copied.error());
  }
}

std::map<std::string, std::string> fingerprint(const fs::path& shared_root,
                                               const std::vector<const mc_version::ResolvedLibrary*>& natives,
                                               const CancelToken& token) {
  std::map<std::string, std::string> out;
  for (const auto* lib : natives) {
    const fs::path file = paths::library_path(shared_root, lib->path);
    std::string value = lib->sha1;
    // Without a listed SHA-1 the file is hashed; a failed hash records "".
    if (value.empty()) value = hash::hash_file(file, hash::Algorithm::Sha1, token).value_or("");
    out[file.string()] = std::move(value);
  }
  return out;
}

// A missing or unreadable record counts as stale, and exact map equality means any added, removed
// or changed archive forces unpacking.
bool up_to_date(const fs::path& cache_file, const std::map<std::string, std::string>& current) {
  auto record = fsutil::read_json_if_present<NativesCacheManifest>(cache_file, fsutil::kMaxStoreFileBytes,
                                                                   json::read_text_described<NativesCacheManifest>);
  if (!record || !*record) return false;
  return (*record)->sha1s == current;
}

KeyedLocks& natives_locks() {
  // One lock table shared by every call in the process.
  static KeyedLocks locks;
  return locks;
}

}  // namespace

json::ReadResult<NativesCacheManifest> NativesCacheManifest::read_json(const json::Value& v) {
  json::Record r(v, "struct NativesCacheManifest");
  NativesCacheManifest m;
  // sha1s is required, so a record without it fails to read and counts as stale.
  r.required("sha1s", m.sha1s);
  return r.finish(std::move(m));
}

fs::path natives_dir(const fs::path& shared_root, std::string_view version_id) {
  return shared_root / "versions" / std::string(version_id) / "natives";
}

// One TargetFolder serves all jobs, so folders made for one archive are reused by the next.
Status extract_natives(const std::vector<NativesJob>& jobs, const fs::path& target, const CancelToken& token) {
  archive::TargetFolder folders(target);
  for (const auto& job : jobs) {
    if (auto ok = token.check_cancelled(); !ok) return ok;
    std::error_code ec;
    // The status error code is ignored; an archive that cannot be stat'ed is skipped like a
    // missing one.
    if (!fs::exists(fs::symlink_status(job.archive, ec))) continue;
    if (auto ok = extract_one(job, target, folders, token); !ok) return ok;
  }
  return {};
}

Result<fs::path> prepare_natives(const fs::path& shared_root, std::string_view version_id,
                                 const std::vector<mc_version::ResolvedLibrary>& libraries, Logger& logger) {
  const fs::path dir = natives_dir(shared_root, version_id);
  // Nothing sets this token: an unpacking, once begun, finishes.
  const CancelToken token = new_cancel_token();

  std::vector<const mc_version::ResolvedLibrary*> natives;
  for (const auto& lib : libraries)
    if (lib.native) natives.push_back(&lib);
  // With no natives the folder is only created; no lock is taken and no record is written.
  if (natives.empty()) {
    if (auto ok = fsutil::ensure_dir(dir); !ok) return std::unexpected(ok.error());
    return dir;
  }

  // Two launches of one version: the second finds the first's record and unpacks nothing.
  auto held = natives_locks().lock(paths::absolute_normalized(dir).string(), token);
  if (!held) return std::unexpected(held.error());

  const auto current = fingerprint(shared_root, natives, token);
  const fs::path cache_file = dir / kCacheFile;
  if (up_to_date(cache_file, current)) return dir;

  if (auto ok = fsutil::ensure_dir(dir); !ok) return std::unexpected(ok.error());
  std::vector<NativesJob> jobs;
  for (const auto* lib : natives) {
    NativesJob job{paths::library_path(shared_root, lib->path), lib->exclude};
    // Libraries naming no exclusions get "META-INF/" as their only exclusion.
    if (job.exclude.empty()) job.exclude.emplace_back("META-INF/");
    jobs.push_back(std::move(job));
  }
  // The target is passed absolute and normalized, as extract_natives requires.
  if (auto ok = extract_natives(jobs, paths::absolute_normalized(dir), token); !ok) return std::unexpected(ok.error());

  // The record is written only after a successful unpacking, so a failed one is retried next
  // launch.
  nlohmann::ordered_json record = {{"sha1s", nlohmann::ordered_json::object()}};
  for (const auto& [file, sha1] : current) record["sha1s"][file] = sha1;
  // A record that cannot be written costs only the next launch's shortcut.
  if (auto kept = fsutil::write_json_atomic(cache_file, record); !kept)
    logger.log_debug("minecraft", fmt::format("Не удалось сохранить запись о распакованных natives {}: {}",
                                              cache_file.string(), kept.error().text()));
  return dir;
}

}  // namespace vexa::game
