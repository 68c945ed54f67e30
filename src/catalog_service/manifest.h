#pragma once
// A pack version's manifest: every file the pack puts into its instance folder with
// its size and SHA-256, and where it comes from (an address of its own or an entry of
// one of the manifest's archives). It is validated completely before anything is
// downloaded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/pack_info.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "json/fields.h"
#include "json/strict.h"

namespace vexa::http {
class HttpClient;
}

namespace vexa::catalog {

// How the installation treats a file once it is in place ("initial" files become the
// player's own).
enum class FileMode : std::uint8_t { managed, initial };
inline constexpr FileMode kFileModes[] = {FileMode::managed, FileMode::initial};
std::string_view file_mode_text(FileMode mode);
// The mode a text names, or none.
std::optional<FileMode> file_mode_of(std::string_view text);

struct ManifestJava {
  std::uint32_t major = 0;

  bool operator==(const ManifestJava&) const = default;
  static json::ReadResult<ManifestJava> read_json(const json::Value& v);
};

struct ManifestArchive {
  std::string id;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const ManifestArchive&) const = default;
  static json::ReadResult<ManifestArchive> read_json(const json::Value& v);
};

// A file downloaded from its own address.
struct UrlSource {
  std::string url;
  bool operator==(const UrlSource&) const = default;
};
// A file taken from an entry ("/"-separated) of one of the manifest's archives.
struct ArchiveSource {
  std::string archive;
  std::string entry;
  bool operator==(const ArchiveSource&) const = default;
};
// Untagged: an object with a string "url" is the URL form (other keys ignored), else
// one with string "archive" and "entry" is the archive form.
using ManifestFileSource = std::variant<UrlSource, ArchiveSource>;
inline constexpr std::string_view kSourceUrlKey = "url";
inline constexpr std::string_view kSourceArchiveKey = "archive";
inline constexpr std::string_view kSourceEntryKey = "entry";

// One file as the document gives it: exactly one of "source" and "url" must be there,
// which validation (not reading) insists on.
struct RawManifestFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  FileMode mode = FileMode::managed;
  bool required = true;
  std::optional<ManifestFileSource> source;
  std::optional<std::string> url;

  bool operator==(const RawManifestFile&) const = default;
  static json::ReadResult<RawManifestFile> read_json(const json::Value& v);
};

struct RawManifestJson {
  std::uint32_t schema_version = 0;
  std::string pack_id;
  std::string version;
  std::optional<std::string> created_at;
  std::string minecraft;
  Loader loader;
  std::optional<ManifestJava> java;
  std::vector<ManifestArchive> archives;
  std::vector<RawManifestFile> files;

  bool operator==(const RawManifestJson&) const = default;
  static json::ReadResult<RawManifestJson> read_json(const json::Value& v);
};

// One validated file: its path exactly as written, and always a source.
struct ManifestFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  FileMode mode = FileMode::managed;
  bool required = true;
  ManifestFileSource source;

  bool operator==(const ManifestFile&) const = default;
};

struct ManifestJson {
  std::uint32_t schema_version = 1;
  std::string pack_id;
  std::string version;
  std::optional<std::string> created_at;
  std::string minecraft;
  Loader loader;
  std::optional<ManifestJava> java;
  std::vector<ManifestArchive> archives;
  std::vector<ManifestFile> files;

  bool operator==(const ManifestJson&) const = default;
};

// The keys of the document in order; every source written in its own form (a raw
// "url" has become a URL-form source), so the result parses back to the same manifest.
nlohmann::ordered_json to_json(const ManifestJson& manifest);
// {"url":...}, or {"archive":...,"entry":...}.
nlohmann::ordered_json to_json(const ManifestFileSource& source);

inline constexpr std::uint64_t kMaxArchiveSize = 2ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kMaxManifestFileSize = 4ull * 1024 * 1024 * 1024;
inline constexpr std::uint32_t kMaxManifestBytes = 64u * 1024 * 1024;

// Reads and validates a manifest text; every failure is "manifest-invalid", the first
// rule broken in the order JSON reading, schema version, archives, files, then file and
// folder conflicts.
Result<ManifestJson> parse_pack_manifest(std::string_view text);

struct VerifiedManifest {
  PackInfoJson info;
  ManifestJson manifest;
};

// The source's description, then the manifest it names, validated and checked against
// the description (pack id, Minecraft version, loader type and version).
Result<VerifiedManifest> fetch_verified_manifest(const http::HttpClient& client, const PackSourceRef& source,
                                                 const CancelToken& cancel);

// The pack-mismatch checks of fetch_verified_manifest on their own.
Status check_manifest_matches(const PackInfoJson& info, const ManifestJson& manifest);

}  // namespace vexa::catalog

namespace vexa::json {

// The records of a manifest as they are read, one table each: both the general reader and
// the quick one (manifest_reader.h) read them by these tables, so a member added here is
// read by both.
template <>
struct FieldTable<catalog::ManifestJava> {
  static constexpr std::string_view name = "struct ManifestJava";
  static constexpr auto fields = std::tuple{required("major", &catalog::ManifestJava::major)};
};

template <>
struct FieldTable<catalog::ManifestArchive> {
  using A = catalog::ManifestArchive;
  static constexpr std::string_view name = "struct ManifestArchive";
  static constexpr auto fields = std::tuple{required("id", &A::id), required("url", &A::url),
                                            required("size", &A::size), required("sha256", &A::sha256)};
};

template <>
struct FieldTable<catalog::RawManifestFile> {
  using F = catalog::RawManifestFile;
  static constexpr std::string_view name = "struct RawManifestFile";
  static constexpr auto fields =
      std::tuple{required("path", &F::path),  required("size", &F::size),          required("sha256", &F::sha256),
                 defaulted("mode", &F::mode), defaulted("required", &F::required), optional("source", &F::source),
                 optional("url", &F::url)};
};

template <>
struct FieldTable<catalog::RawManifestJson> {
  using M = catalog::RawManifestJson;
  static constexpr std::string_view name = "struct RawManifestJson";
  static constexpr auto fields = std::tuple{required("schemaVersion", &M::schema_version),
                                            required("packId", &M::pack_id),
                                            required("version", &M::version),
                                            optional("createdAt", &M::created_at),
                                            required("minecraft", &M::minecraft),
                                            required("loader", &M::loader),
                                            optional("java", &M::java),
                                            defaulted("archives", &M::archives),
                                            required("files", &M::files)};
};

template <>
struct Reader<catalog::FileMode> {
  static ReadResult<catalog::FileMode> read(const Value& v);
};

template <>
struct Reader<catalog::ManifestFileSource> {
  static ReadResult<catalog::ManifestFileSource> read(const Value& v);
};

}  // namespace vexa::json
