#pragma once
// One installed version with its chain of parents, merged into what the installers and
// the game's command line use.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "json/strict.h"
#include "mc_version/libraries.h"
#include "mc_version/version_file.h"
#include "platform/platform.h"

namespace vexa::mc_version {

struct ResolvedVersion {
  std::string id;             // the "id" written in the requested version's own file
  std::string clientVersion;  // the root's "clientVersion", else the root's "id": whose jar runs
  std::string mainClass;      // never empty
  std::string type;           // "release" when no file gives one
  std::string assets;         // empty when no file gives one
  std::optional<std::string> minecraftArguments;
  std::vector<json::Value> gameArguments;
  std::vector<json::Value> jvmArguments;
  std::vector<ResolvedLibrary> libraries;  // ordinary libraries first, natives after
  std::optional<AssetIndexRef> assetIndex;
  std::optional<LoggingSection> logging;  // only with its client entry
  std::optional<JavaVersionRef> javaVersion;
  std::map<std::string, DownloadArtifact> downloads;  // "client" is the client jar
};

// shared_root/versions/<id>/<id>.json. Pure: check the id with check_version_id first.
std::filesystem::path version_json_path(const std::filesystem::path& shared_root, std::string_view id);

// Success when a version id may name its folder and files in the shared "versions"
// folder; otherwise the "minecraft-install" error that says why.
Status check_version_id(std::string_view id);

// Reads the version `id` and every version it inherits from, root first, and merges
// them: argument lists appended (replaced by a file whose "replace" is true); main
// class, type and asset set the last non-empty value; legacy arguments, asset index,
// logging and Java the last given; downloads by name; libraries resolved for `platform`
// and merged by group, artifact and classifier, a later file's library taking the place
// of the earlier one. Only reads. Fails with code "minecraft-install" on a cycle, a
// missing or damaged file, no main class, or an id or name that breaks the path rules.
Result<ResolvedVersion> load_version(const std::filesystem::path& shared_root, std::string_view id,
                                     const platform::Platform& platform);

}  // namespace vexa::mc_version
