#pragma once
// How manifest paths meet an instance folder: the one way to join them, which files
// belong to the player once they exist, which recorded files are never obsolete, and
// the player's decisions on conflicting files.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_service/manifest.h"
#include "catalog_service/pack_view.h"
#include "error/user_error.h"
#include "json/strict.h"

namespace vexa::pack {

namespace fs = std::filesystem;

// A folder that manifest paths are joined to, made absolute and normalised once.
class PackFolder {
 public:
  explicit PackFolder(const fs::path& folder);
  const fs::path& path() const { return root_; }
  // The folder joined with a "/"-separated manifest path that passes the path rules;
  // "manifest-invalid" "Небезопасный путь" otherwise or when it would leave the folder.
  Result<fs::path> join(std::string_view relative) const;

 private:
  fs::path root_;
};

// The player's own once it exists: a file of mode "initial" or one matching the
// preserved globs (map, mini-map and voice-chat settings, "options.txt"); never
// "servers.dat", which the pack restores whenever it differs.
bool is_user_owned_file(const catalog::ManifestFile& file);
bool matches_preserved_glob(std::string_view path);
bool is_servers_dat(std::string_view path);
// A recorded path that an update never deletes nor reports as obsolete.
bool is_never_obsolete(std::string_view path);

enum class ConflictResolution : std::uint8_t { replace, keep };
using Resolutions = std::map<std::string, ConflictResolution, std::less<>>;

// The conflicts, in order, whose path has no entry in the resolutions.
std::vector<catalog::ConflictView> unresolved_conflicts(const std::vector<catalog::ConflictView>& conflicts,
                                                        const Resolutions& resolutions);

// Whether the resolutions answer every conflict as it allows: the first conflict, in
// order, without an answer, or answered "keep" where it cannot be kept, fails with the
// "conflict" error that says which.
Status check_resolutions(const std::vector<catalog::ConflictView>& conflicts, const Resolutions& resolutions);

}  // namespace vexa::pack

namespace vexa::json {

// "replace" or "keep" (also as {"replace": null}).
template <>
struct Reader<pack::ConflictResolution> {
  static ReadResult<pack::ConflictResolution> read(const Value& v);
};

// Path -> choice. A choice written as an object ({"replace": null}) is no choice: that
// path is left out, so its conflict stays open instead of replacing the player's file.
template <>
struct Reader<pack::Resolutions> {
  static ReadResult<pack::Resolutions> read(const Value& v);
};

}  // namespace vexa::json
