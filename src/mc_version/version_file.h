#pragma once
// The records a version file is read into: one Minecraft version or one loader profile
// (its libraries, downloads, argument lists, asset index, logging and Java). Member
// names follow the JSON keys.
//
// Every record here is one JSON object (never the array form); keys it does not list
// are skipped whatever they hold; a listed key given twice fails the read, while a map
// keeps the later of two equal keys. Any fault rejects the whole file.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"

namespace vexa::mc_version {

// A file of a version or of a library: repository-relative path, SHA-1 (empty: none),
// size (0: not given) and address. Every field may be absent.
struct DownloadArtifact {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;

  static json::ReadResult<DownloadArtifact> read_json(const json::Value& v);
  bool operator==(const DownloadArtifact&) const = default;
};

struct LibraryRuleOs {
  std::optional<std::string> name;
  std::optional<std::string> version;  // a regular expression over the system version
  std::optional<std::string> arch;

  static json::ReadResult<LibraryRuleOs> read_json(const json::Value& v);
};

struct LibraryRule {
  std::string action;  // "allow" allows, any other text refuses
  std::optional<LibraryRuleOs> os;
  std::optional<std::map<std::string, bool>> features;

  static json::ReadResult<LibraryRule> read_json(const json::Value& v);
};

struct RawExtract {
  std::optional<std::vector<std::string>> exclude;  // entry-name prefixes left out

  static json::ReadResult<RawExtract> read_json(const json::Value& v);
};

struct RawLibraryDownloads {
  std::optional<DownloadArtifact> artifact;
  std::optional<std::map<std::string, DownloadArtifact>> classifiers;

  static json::ReadResult<RawLibraryDownloads> read_json(const json::Value& v);
};

// One library of a version file or of an install profile.
struct RawLibrary {
  std::string name;  // group:artifact:version[:classifier][@extension]
  std::optional<RawLibraryDownloads> downloads;
  std::optional<std::map<std::string, std::string>> natives;  // system name -> classifier
  std::optional<std::vector<LibraryRule>> rules;
  std::optional<std::string> url;  // base address of a maven repository
  std::optional<std::vector<std::string>> checksums;
  std::optional<RawExtract> extract;
  // A library given only by name and repository may state its file's SHA-1 and size
  // beside them (loader profiles do).
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;

  static json::ReadResult<RawLibrary> read_json(const json::Value& v);
};

// Argument entries kept as they stand: strings, rule-guarded objects, or anything else.
struct RawArguments {
  std::vector<json::Value> game;
  std::vector<json::Value> jvm;

  static json::ReadResult<RawArguments> read_json(const json::Value& v);
};

struct AssetIndexRef {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  std::optional<std::uint64_t> totalSize;

  static json::ReadResult<AssetIndexRef> read_json(const json::Value& v);
  bool operator==(const AssetIndexRef&) const = default;
};

struct LoggingClientFile {
  std::string id;  // file name under the shared assets' "log_configs"
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;

  static json::ReadResult<LoggingClientFile> read_json(const json::Value& v);
  bool operator==(const LoggingClientFile&) const = default;
};

struct LoggingClient {
  std::string argument;  // a JVM argument where "${path}" stands for the file
  LoggingClientFile file;

  static json::ReadResult<LoggingClient> read_json(const json::Value& v);
  bool operator==(const LoggingClient&) const = default;
};

struct LoggingSection {
  std::optional<LoggingClient> client;

  static json::ReadResult<LoggingSection> read_json(const json::Value& v);
  bool operator==(const LoggingSection&) const = default;
};

struct JavaVersionRef {
  std::uint32_t majorVersion = 0;

  static json::ReadResult<JavaVersionRef> read_json(const json::Value& v);
  bool operator==(const JavaVersionRef&) const = default;
};

// A whole version file.
struct RawVersionJson {
  std::string id;
  std::optional<std::string> inheritsFrom;
  std::optional<std::string> clientVersion;
  std::optional<std::string> mainClass;
  std::optional<std::string> minecraftArguments;
  std::optional<RawArguments> arguments;
  std::vector<RawLibrary> libraries;
  std::map<std::string, DownloadArtifact> downloads;  // "client" names the client jar
  std::optional<AssetIndexRef> assetIndex;
  std::optional<std::string> assets;
  std::optional<std::string> type;
  std::optional<LoggingSection> logging;
  std::optional<JavaVersionRef> javaVersion;
  std::optional<bool> replace;  // true: this file's argument lists replace the inherited ones

  static json::ReadResult<RawVersionJson> read_json(const json::Value& v);
};

// Reads a version file's content (UTF-8). The failure text is the reader's description
// of the first fault.
json::ReadResult<RawVersionJson> read_version_json(std::string_view text);

// Reads a JSON document whose maps may repeat keys by the rules of version files: the
// install profiles that carry version-file libraries use it too.
template <class T>
json::ReadResult<T> read_version_format(std::string_view text) {
  return json::read_text<T>(text, json::RepeatedKeys::keep_last);
}

}  // namespace vexa::mc_version
