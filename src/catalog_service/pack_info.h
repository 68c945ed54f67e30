#pragma once
// The records that describe a pack wherever it is stored or exchanged: its description
// ("pack.json"), its mod loader, a game server, and the place in a repository it comes
// from. Readers only check the JSON form; whether the values make sense is decided by
// validate_pack_info. Writers emit every field in declaration order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/strict.h"
#include "json/write.h"

namespace vexa::catalog {

enum class LoaderKind : std::uint8_t { vanilla, fabric, forge, neoforge };

using json::or_null;

// "vanilla", "fabric", "forge", "neoforge".
std::string_view loader_kind_text(LoaderKind kind);
// The kind a tag names, or none.
std::optional<LoaderKind> loader_kind_of(std::string_view tag);

// The mod loader a pack runs on. Vanilla carries no version (its text stays empty).
struct Loader {
  LoaderKind kind = LoaderKind::vanilla;
  std::string version;

  static Loader vanilla() { return {}; }
  static Loader of(LoaderKind kind, std::string version);

  bool operator==(const Loader&) const = default;
  static json::ReadResult<Loader> read_json(const json::Value& v);
};

// An object tagged by "type" ("version" required for the three mod loaders, ignored for
// vanilla). Also accepted: the positional form, an array with the tag first.
json::ReadResult<Loader> read_loader(const json::Value& v);
// {"type":...} or {"type":...,"version":...}.
nlohmann::ordered_json to_json(const Loader& loader);
// Sets the member "loader" of an enclosing object.
void serialize_loader_field(nlohmann::ordered_json& object, const Loader& loader);

struct ServerRef {
  std::string name;
  std::string host;
  std::optional<std::uint16_t> port;  // none: whoever connects supplies the default

  bool operator==(const ServerRef&) const = default;
  static json::ReadResult<ServerRef> read_json(const json::Value& v);
};

// "name", "host", then "port" only when present.
nlohmann::ordered_json to_json(const ServerRef& server);
// Where a server is optional, none is written as null.
nlohmann::ordered_json to_json(const std::optional<ServerRef>& server);

inline constexpr std::string_view kDefaultNewsPath = "ForLauncher/news.json";
inline constexpr std::uint32_t kDefaultRecommendedMemoryMb = 8192;

// A pack's description as its author publishes it.
struct PackInfoJson {
  std::uint32_t schema_version = 0;
  std::string id;
  std::string name;
  std::string summary;
  std::string description;
  std::optional<std::string> cover;  // absolute web address, or a path from the repository root
  std::string version;
  std::string minecraft;
  Loader loader;
  std::uint32_t recommended_memory_mb = kDefaultRecommendedMemoryMb;
  std::optional<std::uint32_t> min_memory_mb;
  std::string manifest_url;
  std::optional<ServerRef> server;
  std::string news = std::string(kDefaultNewsPath);

  bool operator==(const PackInfoJson&) const = default;
  static json::ReadResult<PackInfoJson> read_json(const json::Value& v);
};

// All fourteen keys; "cover", "minMemoryMb" and "server" as null when none.
nlohmann::ordered_json to_json(const PackInfoJson& info);

// Where a pack comes from: a description file in a GitHub repository.
struct PackSourceRef {
  std::string repo;  // owner/name
  std::string branch;
  std::string path;  // e.g. "ForLauncher/pack.json"
  bool official = false;
  std::optional<std::string> pack_id;  // none picks the first description
  std::optional<std::string> news_path;

  bool operator==(const PackSourceRef&) const = default;
  static json::ReadResult<PackSourceRef> read_json(const json::Value& v);
};

// All six keys; "packId" and "newsPath" as null when none.
nlohmann::ordered_json to_json(const PackSourceRef& source);

}  // namespace vexa::catalog
