#pragma once
// Applying an update: every file that has to change is fetched into a staging folder
// inside the instance and verified there, and only then is the instance touched (the
// commit): the player's files that are about to be replaced or deleted are copied
// into a backup folder, the staged files moved into place, obsolete files deleted, and
// "manifest.json" then "state.json" written. A failure before the commit leaves the
// instance as it was; a later run resumes from what is staged.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalog_service/manifest.h"
#include "error/cancel.h"
#include "error/clock.h"
#include "error/user_error.h"
#include "pack_updater/file_check.h"
#include "pack_updater/pack_paths.h"
#include "pack_updater/state_file.h"
#include "platform/disk_space.h"
#include "service_state/operation_context.h"

namespace vexa {
class Logger;
namespace http {
class HttpClient;
}
}  // namespace vexa

namespace vexa::pack {

// The boundaries between the commit's steps, for tests that stop the process there.
enum class CommitPoint : std::uint8_t {
  backup_copied,
  backup_done,
  move_done,
  delete_done,
  before_manifest,
  before_state,
  done
};

struct ApplyOptions {
  const Clock* clock = &system_clock();
  platform::FreeSpaceQuery free_space = platform::free_space_bytes;
  std::size_t workers = 4;  // URL files fetched at once
  // Called at every commit boundary with the number of items of the step done so far.
  std::function<void(CommitPoint, std::size_t)> at_commit_point{};
};

// Stages, verifies and commits what the check found and the player decided, and
// returns the new state written to "state.json". Every conflict needs a resolution
// ("keep" only where the conflict allows it).
Result<PackInstanceState> apply_pack_update(const OperationContext& context, PackCheckResult check,
                                            const http::HttpClient& client, Logger& logger,
                                            const std::filesystem::path& instance,
                                            const catalog::ManifestJson& manifest, const Resolutions& resolutions,
                                            const CancelToken& token, const ApplyOptions& options = {});

// The staging folder name of a pack version: every character other than an ASCII
// letter, digit, "-", "." or "_" becomes "_". A result that is not one plain name of
// its own ("", ".", "..", a trailing dot, too long) becomes "version-" and the first
// 16 hex digits of the version's SHA-256.
std::string staging_folder_name(std::string_view version);

// Removes the staging folder of `version`, whose update the instance's records show as
// committed: all that is left of it is what a kill between the new "state.json" and
// the folder's removal leaves behind. Never fails.
void remove_committed_staging(const std::filesystem::path& instance, std::string_view version);

}  // namespace vexa::pack
