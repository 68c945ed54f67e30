/*
 * Reads Mojang's version manifest and a version's asset index from JSON text, finds a version's
 * manifest entry and its client jar download, and works out where one asset object is stored and
 * fetched. Each record reader hands its fields to the shared read_record frame, which accepts an
 * object or an array of values. asset_object_location takes the folder from the hash's first two
 * characters and runs the path rules only on hashes that are not all hex digits.
 */
#include "mc_version/manifest.h"

#include <algorithm>

#include <fmt/format.h>

#include "mc_version/path_piece.h"
#include "mc_version/record.h"
#include "paths/paths.h"

namespace vexa::mc_version {

json::ReadResult<VersionManifestEntry> VersionManifestEntry::read_json(const json::Value& v) {
  return detail::read_record<VersionManifestEntry>(
      v, "struct VersionManifestEntry", detail::Shape::object_or_array, [](json::Record& r, VersionManifestEntry& e) {
        // Only the id and url must be present; an entry without "sha1" still reads.
        r.required("id", e.id).required("url", e.url).defaulted("sha1", e.sha1);
      });
}

json::ReadResult<VersionManifestV2> VersionManifestV2::read_json(const json::Value& v) {
  return detail::read_record<VersionManifestV2>(
      v, "struct VersionManifestV2", detail::Shape::object_or_array,
      [](json::Record& r, VersionManifestV2& m) { r.required("versions", m.versions); });
}

json::ReadResult<AssetObject> AssetObject::read_json(const json::Value& v) {
  return detail::read_record<AssetObject>(
      v, "struct AssetObject", detail::Shape::object_or_array,
      [](json::Record& r, AssetObject& o) { r.required("hash", o.hash).required("size", o.size); });
}

json::ReadResult<AssetIndexJson> AssetIndexJson::read_json(const json::Value& v) {
  return detail::read_record<AssetIndexJson>(
      v, "struct AssetIndexJson", detail::Shape::object_or_array,
      [](json::Record& r, AssetIndexJson& index) { r.required("objects", index.objects); });
}

json::ReadResult<VersionManifestV2> read_version_manifest(std::string_view text) {
  // keep_last is the policy the text reader applies to repeated keys.
  return json::read_text<VersionManifestV2>(text, json::RepeatedKeys::keep_last);
}

json::ReadResult<AssetIndexJson> read_asset_index(std::string_view text) {
  return json::read_text<AssetIndexJson>(text, json::RepeatedKeys::keep_last);
}

const VersionManifestEntry* find_manifest_entry(const VersionManifestV2& manifest, std::string_view id) {
  // The scan runs in document order, so with duplicate ids the first one wins. The pointer points
  // into `manifest` and is valid only while the manifest lives.
  for (const auto& entry : manifest.versions)
    if (entry.id == id) return &entry;
  return nullptr;
}

std::optional<DownloadArtifact> client_download(const std::map<std::string, DownloadArtifact>& downloads) {
  // Returns a copy of the "client" entry; other download names are ignored.
  if (auto it = downloads.find("client"); it != downloads.end()) return it->second;
  return std::nullopt;
}

namespace {

// The first two characters, whole UTF-8 sequences included.
std::string_view first_two_characters(std::string_view text) {
  // Counts characters, not bytes, so the folder never ends inside a UTF-8 sequence. For "aé…", 'a'
  // gives end 1, then the lead byte of 'é' gives end 2 and its continuation byte gives end 3.
  std::size_t end = 0;
  for (int count = 0; count < 2 && end < text.size(); ++count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

Result<std::optional<AssetObjectLocation>> asset_object_location(std::string_view hash) {
  // A short hash gives an empty result, not an error, so callers can skip the object.
  if (hash.size() < 4) return std::optional<AssetObjectLocation>{};
  const auto folder = first_two_characters(hash);
  // For example, hash "3f2a…" gives "objects/3f/3f2a…".
  const std::string relative = fmt::format("objects/{}/{}", folder, hash);
  // Hex digits alone (every real index's digests) pass every path rule; the rules' work
  // is spared for the thousands of objects checked before each launch.
  const bool hex = std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  std::optional<std::string> reason;
  // The hash is first checked as a single name. The whole relative path is checked only if that
  // passes, so the first reason found is the one reported.
  if (!hex) reason = check_path_piece(hash);
  if (!hex && !reason) reason = paths::check_relative_path(relative);
  if (reason)
    return fail(ErrorCode::minecraft_install, "Небезопасный путь в индексе ресурсов",
                fmt::format("Объект «{}»: {}.", shown_name(hash), *reason));
  // The store address uses the same folder and hash, for example "<store>/3f/3f2a…".
  return AssetObjectLocation{relative, fmt::format("{}/{}/{}", kAssetStore, folder, hash)};
}

}  // namespace vexa::mc_version
