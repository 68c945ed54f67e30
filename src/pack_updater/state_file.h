#pragma once
// The launcher's record of an instance, in its service folder ".vexalauncher":
// "state.json" (the installed version and, for every file the launcher placed, its
// digest, size and last-write time when placed) and "manifest.json" (the manifest last
// applied). A damaged record reads exactly like a missing one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog_service/manifest.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "platform/file_stat.h"

namespace vexa::pack {

namespace fs = std::filesystem;
using catalog::FileMode;

struct ManagedFileRecord {
  std::string sha256;
  std::uint64_t size = 0;
  double mtime_ms = 0;  // file_mtime_ms of the file when recorded
  FileMode mode = FileMode::managed;
  std::optional<bool> kept_by_user;  // only true counts
  std::optional<std::string> target_sha256;

  bool kept() const { return kept_by_user.value_or(false); }
  bool operator==(const ManagedFileRecord&) const = default;
  static json::ReadResult<ManagedFileRecord> read_json(const json::Value& v);
};

struct PackInstanceState {
  std::uint32_t schema_version = 1;
  std::string pack_id;
  std::string version;
  std::string updated_at;
  std::map<std::string, ManagedFileRecord> managed;  // manifest-form path -> record

  bool operator==(const PackInstanceState&) const = default;
  static json::ReadResult<PackInstanceState> read_json(const json::Value& v);
};

// Members in their fixed order; "keptByUser" and "targetSha256" only when set.
nlohmann::ordered_json to_json(const ManagedFileRecord& record);
nlohmann::ordered_json to_json(const PackInstanceState& state);

fs::path pack_state_path(const fs::path& instance);
fs::path cached_manifest_path(const fs::path& instance);

// The instance's "state.json" of schema version 1, or none when it is missing,
// unreadable or not a valid record. Never fails, logs nothing.
std::optional<PackInstanceState> read_pack_state(const fs::path& instance);
// Writes the manifest of the applied version as the instance's "manifest.json".
Status write_cached_manifest(const fs::path& instance, const catalog::ManifestJson& manifest);
// The instance's "manifest.json" validated as a downloaded manifest is, or none.
std::optional<catalog::ManifestJson> read_cached_manifest(const fs::path& instance);

// A last-write time given as 100-nanosecond ticks since 1601-01-01 UTC, as milliseconds
// since 1970 with the sub-millisecond fraction; 0 when there is none or it lies before
// 1970. The one function for times written into records and compared against them.
double file_mtime_ms(std::optional<std::uint64_t> file_time_ticks);
// The same for a file's metadata on this host (its time taken to 100 ns).
double file_mtime_ms(const platform::FileStat& stat);

}  // namespace vexa::pack
