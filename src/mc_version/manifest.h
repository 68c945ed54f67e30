#pragma once
// Mojang's version manifest and a version's asset index, and where the installers find
// the client jar and the asset objects.
//
// These records may be given as objects or as arrays of their values in field order;
// keys they do not list are skipped; a listed key given twice fails the read; in the
// asset objects a name given twice keeps the later object.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "json/strict.h"
#include "mc_version/version_file.h"

namespace vexa::mc_version {

// Where asset objects are fetched from.
inline constexpr std::string_view kAssetStore = "https://resources.download.minecraft.net";

struct VersionManifestEntry {
  std::string id;
  std::string url;   // the version file
  std::string sha1;  // empty: no digest to check

  static json::ReadResult<VersionManifestEntry> read_json(const json::Value& v);
};

struct VersionManifestV2 {
  std::vector<VersionManifestEntry> versions;  // document order

  static json::ReadResult<VersionManifestV2> read_json(const json::Value& v);
};

struct AssetObject {
  std::string hash;  // SHA-1; also names the object's file and address
  std::uint64_t size = 0;

  static json::ReadResult<AssetObject> read_json(const json::Value& v);
};

struct AssetIndexJson {
  std::map<std::string, AssetObject> objects;  // by asset name; no order

  static json::ReadResult<AssetIndexJson> read_json(const json::Value& v);
};

json::ReadResult<VersionManifestV2> read_version_manifest(std::string_view text);
json::ReadResult<AssetIndexJson> read_asset_index(std::string_view text);

// The first entry whose id equals `id` exactly, or none.
const VersionManifestEntry* find_manifest_entry(const VersionManifestV2& manifest, std::string_view id);

// The client jar's entry of a version's downloads, or none.
std::optional<DownloadArtifact> client_download(const std::map<std::string, DownloadArtifact>& downloads);

// Where one asset object lives: "objects/<first two characters>/<hash>" below the shared
// assets folder, and its address in the asset store.
struct AssetObjectLocation {
  std::string relative_path;
  std::string url;

  bool operator==(const AssetObjectLocation&) const = default;
};

// None for a hash shorter than 4 bytes (such objects are skipped). A hash that would not
// stay one file name inside the objects folder is a "minecraft-install" error: it comes
// from a downloaded index.
Result<std::optional<AssetObjectLocation>> asset_object_location(std::string_view hash);

}  // namespace vexa::mc_version
