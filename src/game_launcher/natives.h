#pragma once
// The native libraries of a version, unpacked into its "natives" folder before every
// launch. The archives are fingerprinted (their SHA-1s) and compared with the record of
// the last unpacking, ".natives-cache.json"; only a change unpacks them again, so a
// second launch reads no archive at all. Packs that share a version share the folder:
// one preparation of a folder runs at a time.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "mc_version/libraries.h"

namespace vexa {
class Logger;
}

namespace vexa::game {

// ".natives-cache.json": archive path -> SHA-1 of the archive when it was unpacked.
struct NativesCacheManifest {
  std::map<std::string, std::string> sha1s;
  static json::ReadResult<NativesCacheManifest> read_json(const json::Value& v);
};

// shared/versions/<version id>/natives.
std::filesystem::path natives_dir(const std::filesystem::path& shared_root, std::string_view version_id);

// One archive to unpack and the entry-name prefixes it leaves out.
struct NativesJob {
  std::filesystem::path archive;
  std::vector<std::string> exclude;
};

// Unpacks the archives in order below `target` (absolute): a missing archive is skipped;
// folders, links, names with "..", a leading "/", "META-INF/", ".sha1" or ".git" ends and
// the job's prefixes are left out; every file stays strictly inside the target.
Status extract_natives(const std::vector<NativesJob>& jobs, const std::filesystem::path& target,
                       const CancelToken& token);

// Makes the natives of `libraries` (those marked native) current in the version's
// natives folder and answers that folder. Not cancellable: an unpacking, once begun,
// finishes. A record of the unpacking that cannot be written costs only the next
// launch's shortcut, and is told in the log at the debug level.
Result<std::filesystem::path> prepare_natives(const std::filesystem::path& shared_root, std::string_view version_id,
                                              const std::vector<mc_version::ResolvedLibrary>& libraries,
                                              Logger& logger);

}  // namespace vexa::game
