#include "pack_updater/commit.h"

#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "catalog_service/local_meta.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "log/logger.h"
#include "pack_updater/pack_paths.h"
#include "paths/paths.h"
#include "platform/file_io.h"
#include "platform/file_stat.h"
#include "platform/os_error.h"

namespace vexa::pack {

namespace {

// "2025-03-01T12-30-05.120Z": the update's time, usable as a folder name.
std::string backup_stamp(const Clock& clock) {
  std::string stamp = format_timestamp(clock.wall_now(), true);
  for (char& c : stamp)
    if (c == ':') c = '-';
  return stamp;
}

// The target changed since the check saw it: it now exists and either was not there or
// has another size or time. Such a file is the player's and is backed up first.
bool changed_since_check(const fs::path& target, const SeenFile* seen) {
  auto now = platform::stat_no_follow(target);
  if (!now || !now->is_regular()) return false;
  if (!seen || !seen->existed) return true;
  return now->size != seen->size || file_mtime_ms(*now) != seen->mtime_ms;
}

// Renames a finished backup set into place. A set of the same stamp may be there
// already (two updates within one millisecond): the new files then join it.
Status place_backup_set(const fs::path& building, const fs::path& set) {
  std::error_code ec;
  fs::rename(building, set, ec);
  if (!ec) return {};
  if (!fs::is_directory(set)) return fail(user_error_from_io(ec));
  std::error_code walk;
  for (fs::recursive_directory_iterator it(building, walk), end; !walk && it != end; it.increment(walk)) {
    if (!it->is_regular_file()) continue;
    const fs::path into = set / fs::relative(it->path(), building);
    if (auto made = fsutil::ensure_dir(into.parent_path()); !made) return made;
    if (auto moved = fsutil::replace_file(it->path(), into); !moved) return moved;
  }
  if (walk) return fail(user_error_from_io(walk));
  fsutil::remove_path_if_present(building);
  return {};
}

class Commit {
 public:
  Commit(const CommitInput& input, Logger& logger, const CancelToken& token, const ApplyOptions& options)
      : in_(input),
        instance_(input.instance),
        staging_(input.staging_files),
        guard_(instance_.path()),
        logger_(logger),
        token_(token),
        options_(options) {}

  Result<PackInstanceState> run();

 private:
  void at(CommitPoint point, std::size_t done) const {
    if (options_.at_commit_point) options_.at_commit_point(point, done);
  }
  fs::path backups_dir() const { return catalog::service_dir(instance_.path()) / "backups"; }
  std::vector<std::string> paths_to_back_up() const;
  Status back_up(const std::vector<std::string>& paths);
  Status copy_into(const fs::path& building, const fs::path& set, const std::vector<std::string>& paths);
  Status move_staged();
  Status delete_obsolete();
  Result<PackInstanceState> new_state();

  const CommitInput& in_;
  PackFolder instance_;
  PackFolder staging_;
  fsutil::RootGuard guard_;
  Logger& logger_;
  const CancelToken& token_;
  const ApplyOptions& options_;
};

std::vector<std::string> Commit::paths_to_back_up() const {
  std::vector<std::string> out = in_.backup_list;
  std::set<std::string, std::less<>> listed(out.begin(), out.end());
  // A file replaced or deleted without the player's decision is the launcher's own
  // untouched copy as the check saw it; one the player changed since is backed up too.
  auto recheck = [&](const std::string& path) {
    if (listed.contains(path)) return;
    auto target = instance_.join(path);
    if (!target) return;  // the step that uses the path reports it
    auto seen = in_.seen.find(path);
    if (changed_since_check(*target, seen == in_.seen.end() ? nullptr : &seen->second)) {
      listed.insert(path);
      out.push_back(path);
    }
  };
  for (const auto& file : in_.downloads) recheck(file.path);
  for (const auto& path : in_.deletions) recheck(path);
  return out;
}

// The set is put together in a temporary folder beside the others and renamed into
// place once complete, so a kill never leaves half a set that reads as a backup; the
// next update sweeps what it left. Copies made before a failure still become a set.
Status Commit::back_up(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  const fs::path set = backups_dir() / backup_stamp(*options_.clock);
  const fs::path building = fsutil::temp_path_for(set);
  Status copied = copy_into(building, set, paths);
  if (fs::exists(building)) {
    if (auto placed = place_backup_set(building, set); !placed && copied) copied = placed;
  }
  if (!copied) return copied;
  at(CommitPoint::backup_done, paths.size());
  return {};
}

Status Commit::copy_into(const fs::path& building, const fs::path& set, const std::vector<std::string>& paths) {
  const PackFolder folder(building);
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string& path = paths[k];
    auto target = instance_.join(path);
    if (!target) return fail(target.error());
    auto backup = folder.join(path);
    if (!backup) return fail(backup.error());
    if (auto inside = guard_.check(*target); !inside) return inside;
    if (auto inside = guard_.check(*backup); !inside) return inside;
    if (auto made = fsutil::ensure_dir(backup->parent_path()); !made) return made;
    if (auto ec = platform::copy_file_synced(*target, *backup)) return fail(user_error_from_io(ec));
    logger_.log_info("updater", fmt::format("Создана резервная копия {} -> {}", path, (set / path).string()));
    at(CommitPoint::backup_copied, k + 1);
  }
  return {};
}

Status Commit::move_staged() {
  for (std::size_t k = 0; k < in_.downloads.size(); ++k) {
    const std::string& path = in_.downloads[k].path;
    auto staged = staging_.join(path);
    if (!staged) return fail(staged.error());
    auto target = instance_.join(path);
    if (!target) return fail(target.error());
    if (auto inside = guard_.check(*target); !inside) return inside;
    if (auto made = fsutil::ensure_dir(target->parent_path()); !made) return made;
    if (auto moved = fsutil::replace_file(*staged, *target, *options_.clock); !moved) return moved;
    at(CommitPoint::move_done, k + 1);
  }
  return {};
}

Status Commit::delete_obsolete() {
  for (std::size_t k = 0; k < in_.deletions.size(); ++k) {
    auto target = instance_.join(in_.deletions[k]);
    if (!target) return fail(target.error());
    if (auto inside = guard_.check(*target); !inside) return inside;
    // Only a file: a folder the player made in its place since is not the update's.
    if (auto st = platform::stat_no_follow(*target); st && st->is_regular()) {
      std::error_code ignored;  // a failed deletion leaves a file behind, nothing more
      fs::remove(*target, ignored);
    }
    at(CommitPoint::delete_done, k + 1);
  }
  return {};
}

Result<PackInstanceState> Commit::new_state() {
  const catalog::ManifestJson& manifest = *in_.manifest;
  std::unordered_map<std::string, ManagedFileRecord> kept;
  for (const auto& file : in_.kept) kept.insert_or_assign(paths::nfc(file.file.path), file.record());

  PackInstanceState state;
  state.pack_id = manifest.pack_id;
  state.version = manifest.version;
  state.updated_at = format_timestamp(options_.clock->wall_now(), true);
  for (const auto& file : manifest.files) {
    if (auto it = kept.find(paths::nfc(file.path)); it != kept.end()) {
      state.managed.insert_or_assign(file.path, it->second);
      continue;
    }
    auto target = instance_.join(file.path);
    if (!target) return fail(target.error());
    auto st = platform::stat_no_follow(*target);
    if (!st) return fail(user_error_from_io(st.error()));
    const bool owned = is_user_owned_file(file);
    std::string digest = file.sha256;  // the launcher's own files are not read again
    if (owned) {
      auto hashed = hash::hash_file(*target, hash::Algorithm::Sha256, token_);
      if (!hashed) return fail(hashed.error());
      digest = std::move(*hashed);
    }
    state.managed.insert_or_assign(
        file.path,
        ManagedFileRecord{std::move(digest), st->size, file_mtime_ms(*st),
                          owned ? catalog::FileMode::initial : catalog::FileMode::managed, std::nullopt, std::nullopt});
  }
  return state;
}

Result<PackInstanceState> Commit::run() {
  // Sets that a killed update was still putting together; those of running ones stay.
  fsutil::sweep_stale_temp_folders_in(backups_dir(), logger_, "updater");
  if (auto ok = back_up(paths_to_back_up()); !ok) return fail(ok.error());
  if (auto ok = move_staged(); !ok) return fail(ok.error());
  if (auto ok = delete_obsolete(); !ok) return fail(ok.error());
  auto state = new_state();
  if (!state) return state;

  // Temporary files of earlier writes that a killed process left go first.
  fsutil::sweep_stale_temp_files(cached_manifest_path(instance_.path()));
  fsutil::sweep_stale_temp_files(pack_state_path(instance_.path()));
  at(CommitPoint::before_manifest, 0);
  if (auto ok = write_cached_manifest(instance_.path(), *in_.manifest); !ok) return fail(ok.error());
  at(CommitPoint::before_state, 0);
  if (auto ok = fsutil::write_json_atomic(pack_state_path(instance_.path()), to_json(*state)); !ok)
    return fail(ok.error());
  at(CommitPoint::done, 0);

  // Only ever a folder strictly inside the staging folder: never the service folder.
  const fs::path staging_root = catalog::service_dir(instance_.path()) / "staging";
  if (paths::is_within(staging_root, in_.staging_version)) fsutil::remove_path_if_present(in_.staging_version);
  return state;
}

}  // namespace

Result<PackInstanceState> commit_pack_update(const CommitInput& input, Logger& logger, const CancelToken& token,
                                             const ApplyOptions& options) {
  return Commit(input, logger, token, options).run();
}

}  // namespace vexa::pack
