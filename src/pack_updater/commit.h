#pragma once
// The last phase of an update and the only one that changes the instance: backups,
// moves, deletions, the new records, "manifest.json" and then "state.json", and the
// removal of the staging version folder. Entered once every file is staged and verified.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog_service/manifest.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "pack_updater/apply.h"
#include "pack_updater/file_check.h"
#include "pack_updater/state_file.h"

namespace vexa {
class Logger;
}

namespace vexa::pack {

struct CommitInput {
  std::filesystem::path instance;
  std::filesystem::path staging_files;
  std::filesystem::path staging_version;
  std::vector<std::string> backup_list;  // in conflict order
  std::vector<catalog::ManifestFile> downloads;
  std::vector<std::string> deletions;
  std::vector<KeptFile> kept;
  std::map<std::string, SeenFile> seen;
  const catalog::ManifestJson* manifest = nullptr;
};

Result<PackInstanceState> commit_pack_update(const CommitInput& input, Logger& logger, const CancelToken& token,
                                             const ApplyOptions& options);

}  // namespace vexa::pack
