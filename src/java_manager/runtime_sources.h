#pragma once
// What the launcher reads from the two sources of Java runtimes: Mojang's runtime index
// and per-build file manifests, and the Adoptium assets API's answer. Every record
// refuses a key given twice and a missing required key, ignores keys it does not name,
// and may also be given as an array of its values in field order.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"
#include "platform/platform.h"

namespace vexa::java {

struct MojangRuntimeManifestRef {
  std::string url;
  std::string sha1;  // as published; the manifest is not checked against it

  static json::ReadResult<MojangRuntimeManifestRef> read_json(const json::Value& v);
};

struct MojangRuntimeVersion {
  std::string name;  // the build's Java version, "17.0.8"

  static json::ReadResult<MojangRuntimeVersion> read_json(const json::Value& v);
};

struct MojangRuntimeEntry {
  MojangRuntimeManifestRef manifest;
  MojangRuntimeVersion version;

  static json::ReadResult<MojangRuntimeEntry> read_json(const json::Value& v);
};

// Platform name -> component name -> builds, newest first.
using MojangRuntimeIndex = std::map<std::string, std::map<std::string, std::vector<MojangRuntimeEntry>>>;

// The plain download of one file. Its size is required: without it no file could be
// checked, so a manifest that leaves it out is unreadable.
struct MojangRawDownload {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;

  static json::ReadResult<MojangRawDownload> read_json(const json::Value& v);
};

struct MojangRuntimeDownloads {
  std::optional<MojangRawDownload> raw;  // other forms (compressed) are not read

  static json::ReadResult<MojangRuntimeDownloads> read_json(const json::Value& v);
};

struct MojangRuntimeFile {
  std::string type;  // "file", "directory", "link"
  bool executable = false;
  std::optional<MojangRuntimeDownloads> downloads;

  static json::ReadResult<MojangRuntimeFile> read_json(const json::Value& v);
};

struct MojangFilesManifest {
  std::map<std::string, MojangRuntimeFile> files;  // by "/"-separated path in the runtime

  static json::ReadResult<MojangFilesManifest> read_json(const json::Value& v);
};

struct AdoptiumPackage {
  std::optional<std::string> checksum;  // SHA-256, hexadecimal
  std::optional<std::string> link;
  std::optional<std::string> name;
  std::optional<std::uint64_t> size;

  static json::ReadResult<AdoptiumPackage> read_json(const json::Value& v);
};

struct AdoptiumBinary {
  std::optional<AdoptiumPackage> package;

  static json::ReadResult<AdoptiumBinary> read_json(const json::Value& v);
};

struct AdoptiumAsset {
  std::optional<AdoptiumBinary> binary;

  static json::ReadResult<AdoptiumAsset> read_json(const json::Value& v);
};

json::ReadResult<MojangRuntimeIndex> read_mojang_runtime_index(std::string_view text);
json::ReadResult<MojangFilesManifest> read_mojang_files_manifest(std::string_view text);
json::ReadResult<std::vector<AdoptiumAsset>> read_adoptium_assets(std::string_view text);

// Mojang's component names for a major version, in the order they are tried.
std::vector<std::string_view> mojang_runtime_components(std::uint32_t major);

inline constexpr std::string_view kMojangRuntimeIndexUrl =
    "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
inline constexpr std::string_view kAdoptiumApiHost = "api.adoptium.net";

// The latest Temurin JRE of a major for the platform's Adoptium system and architecture.
std::string adoptium_assets_url(const platform::Platform& platform, std::uint32_t major);

// Hosts that Java archives may come from besides the general download allow-list:
// the Adoptium API, GitHub and GitHub's two release-asset hosts.
inline constexpr std::array<std::string_view, 4> kJavaArchiveHosts = {
    kAdoptiumApiHost, "github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};

// An https address on the download allow-list or on one of the Java archive hosts.
bool is_allowed_java_url(std::string_view url);

}  // namespace vexa::java
