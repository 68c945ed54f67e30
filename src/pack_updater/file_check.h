#pragma once
// The comparison of an instance folder with a pack manifest and the instance's
// "state.json": what an update must fetch, delete and keep, which files need the
// player's decision, and what to warn about. A file the launcher placed and nobody
// touched may be replaced or deleted silently; a file the player changed, or one the
// launcher never placed, is never overwritten without a decision. Changes no file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog_service/manifest.h"
#include "catalog_service/pack_view.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "pack_updater/state_file.h"
#include "service_state/operation_context.h"

namespace vexa::pack {

// A manifest file that stays as the player has it, with the record to store for it
// (mode "managed", kept by the player).
struct KeptFile {
  catalog::ManifestFile file;
  std::string sha256;         // of the file on disk
  std::string target_sha256;  // the manifest's, which the player declined
  std::uint64_t size = 0;
  double mtime_ms = 0;

  ManagedFileRecord record() const;
  bool operator==(const KeptFile&) const = default;
};

// How a path the update will overwrite or delete looked when it was checked, so that
// a change the player makes before the update reaches it is noticed and backed up.
struct SeenFile {
  bool existed = false;
  std::uint64_t size = 0;
  double mtime_ms = 0;

  bool operator==(const SeenFile&) const = default;
};

struct PackCheckResult {
  std::vector<catalog::ManifestFile> downloads;  // manifest order
  std::vector<std::string> deletions;            // recorded paths
  std::vector<KeptFile> kept;
  // Conflicts of manifest files in manifest order, then those of obsolete files.
  std::vector<catalog::ConflictView> conflicts;
  std::vector<std::string> warnings;
  // Path -> manifest file of every "modified" or "untracked" conflict.
  std::map<std::string, catalog::ManifestFile> conflict_files;
  // Path -> how it looked, for every entry of downloads and deletions.
  std::map<std::string, SeenFile> seen;
};

// Reports "verify" progress every 100 files and at the last one. Full verification
// hashes every file; otherwise a managed file whose record carries the manifest digest
// and matches the file's size and time (within 1 ms) counts as unchanged unread.
Result<PackCheckResult> check_pack_files(const OperationContext& context, const std::filesystem::path& instance,
                                         const catalog::ManifestJson& manifest, const CancelToken& token,
                                         bool full_verify);

}  // namespace vexa::pack
