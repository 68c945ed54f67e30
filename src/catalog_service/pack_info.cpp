/*
 * Converts the pack records to and from JSON. Most readers declare each member on a json::Record
 * as required, optional or defaulted. Loader is read by hand instead, from an object tagged by
 * "type" or from a positional array; both forms go through loader_kind, which maps a tag to
 * LoaderKind by its index in kLoaderTags. Writers build ordered_json objects key by key, so key
 * order is fixed. Absent optional values are written as null, except ServerRef's port and a
 * vanilla loader's version, which are left out.
 */
#include "catalog_service/pack_info.h"

#include <array>
#include <vector>

#include <utility>

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

// Each tag's index equals its LoaderKind value: loader_kind_text and loader_kind_of cast between
// the two, so the array must follow the enum's order.
constexpr std::array<std::string_view, 4> kLoaderTags = {"vanilla", "fabric", "forge", "neoforge"};
// Indexed by LoaderKind in the same way; these names appear only in too-many-values errors.
constexpr std::array<std::string_view, 4> kVariantNames = {
    "unit variant Loader::Vanilla", "struct variant Loader::Fabric", "struct variant Loader::Forge",
    "struct variant Loader::Neoforge"};
constexpr std::string_view kLoaderName = "internally tagged enum Loader";

// A tag that is not a string passes on the reader's error unchanged; an unknown tag lists all four
// accepted tags.
json::ReadResult<LoaderKind> loader_kind(const json::Value& tag) {
  auto text = json::read<std::string>(tag);
  if (!text) return std::unexpected(text.error());
  if (auto kind = loader_kind_of(*text)) return *kind;
  return std::unexpected(
      json::unknown_variant(*text, std::vector<std::string_view>(kLoaderTags.begin(), kLoaderTags.end())));
}

// The array form gives the tag first and then the kind's version, if it has one.
json::ReadResult<Loader> read_loader_array(const json::Value& v) {
  // An empty array is reported as a missing "type".
  if (v.empty()) return std::unexpected(json::missing_field("type"));
  auto kind = loader_kind(v[0]);
  if (!kind) return std::unexpected(kind.error().at_index(0));
  const auto variant = kVariantNames[static_cast<std::size_t>(*kind)];
  // Example: ["vanilla","1.0"] fails with too many values (2 of at most 1), ["fabric"] fails with
  // a missing "version", and ["fabric","0.15"] gives a Fabric loader with version "0.15".
  const std::size_t values = *kind == LoaderKind::vanilla ? 1 : 2;
  if (v.size() > values) return std::unexpected(json::too_many_values(v.size(), values, variant));
  // The vanilla case returns before any version is read, so the count check above is the only
  // check it gets.
  if (*kind == LoaderKind::vanilla) return Loader::vanilla();
  if (v.size() < values) return std::unexpected(json::missing_field("version"));
  auto version = json::read<std::string>(v[1]);
  if (!version) return std::unexpected(version.error().at_index(1));
  return Loader::of(*kind, std::move(*version));
}

}  // namespace

std::string_view loader_kind_text(LoaderKind kind) { return kLoaderTags[static_cast<std::size_t>(kind)]; }

std::optional<LoaderKind> loader_kind_of(std::string_view tag) {
  for (std::size_t i = 0; i < kLoaderTags.size(); ++i)
    if (tag == kLoaderTags[i]) return static_cast<LoaderKind>(i);
  return std::nullopt;
}

Loader Loader::of(LoaderKind kind, std::string version) {
  Loader l;
  l.kind = kind;
  // A version given for vanilla is dropped, keeping the rule that vanilla's version text stays
  // empty.
  if (kind != LoaderKind::vanilla) l.version = std::move(version);
  return l;
}

json::ReadResult<Loader> Loader::read_json(const json::Value& v) { return read_loader(v); }

json::ReadResult<Loader> read_loader(const json::Value& v) {
  if (v.is_array()) return read_loader_array(v);
  if (!v.is_object()) return std::unexpected(json::not_a_record(v, kLoaderName));
  // Only "type" and "version" are looked at here. For vanilla, "version" is never read, so any
  // value there is accepted.
  auto tag = v.find("type");
  if (tag == v.end()) return std::unexpected(json::missing_field("type"));
  auto kind = loader_kind(*tag);
  // The error is moved under "type" so it names the member that failed.
  if (!kind) return std::unexpected(kind.error().under("type"));
  if (*kind == LoaderKind::vanilla) return Loader::vanilla();
  auto version = v.find("version");
  if (version == v.end()) return std::unexpected(json::missing_field("version"));
  auto text = json::read<std::string>(*version);
  if (!text) return std::unexpected(text.error().under("version"));
  return Loader::of(*kind, std::move(*text));
}

Json to_json(const Loader& loader) {
  Json j = Json::object();
  j["type"] = loader_kind_text(loader.kind);
  // Writes "version" only for the kinds that read requires it for, so written output reads back to
  // an equal Loader.
  if (loader.kind != LoaderKind::vanilla) j["version"] = loader.version;
  return j;
}

void serialize_loader_field(Json& object, const Loader& loader) { object["loader"] = to_json(loader); }

json::ReadResult<ServerRef> ServerRef::read_json(const json::Value& v) {
  json::Record r(v, "struct ServerRef");
  ServerRef s;
  // A missing "port" leaves the port none.
  r.required("name", s.name).required("host", s.host).optional("port", s.port);
  return r.finish(std::move(s));
}

Json to_json(const ServerRef& server) {
  Json j = Json::object();
  j["name"] = server.name;
  j["host"] = server.host;
  // Unlike the optional members of PackInfoJson, an absent port is left out entirely rather than
  // written as null.
  if (server.port) j["port"] = *server.port;
  return j;
}

Json to_json(const std::optional<ServerRef>& server) { return server ? to_json(*server) : Json(nullptr); }

json::ReadResult<PackInfoJson> PackInfoJson::read_json(const json::Value& v) {
  json::Record r(v, "struct PackInfoJson");
  PackInfoJson p;
  // "schemaVersion" is only required to be present here; its value is judged later by
  // validate_pack_info.
  r.required("schemaVersion", p.schema_version)
      .required("id", p.id)
      .required("name", p.name)
      .defaulted("summary", p.summary)
      .defaulted("description", p.description)
      .optional("cover", p.cover)
      .required("version", p.version)
      .required("minecraft", p.minecraft)
      .required("loader", p.loader)
      .defaulted("recommendedMemoryMb", p.recommended_memory_mb)
      .optional("minMemoryMb", p.min_memory_mb)
      .required("manifestUrl", p.manifest_url)
      .optional("server", p.server)
      .defaulted("news", p.news);
  return r.finish(std::move(p));
}

Json to_json(const PackInfoJson& info) {
  Json j = Json::object();
  j["schemaVersion"] = info.schema_version;
  j["id"] = info.id;
  j["name"] = info.name;
  j["summary"] = info.summary;
  j["description"] = info.description;
  // Written as null when none, so all fourteen keys are always present.
  j["cover"] = or_null(info.cover);
  j["version"] = info.version;
  j["minecraft"] = info.minecraft;
  // The loader goes through serialize_loader_field, so this key is written the same way as
  // anywhere else that field is used.
  serialize_loader_field(j, info.loader);
  j["recommendedMemoryMb"] = info.recommended_memory_mb;
  j["minMemoryMb"] = or_null(info.min_memory_mb);
  j["manifestUrl"] = info.manifest_url;
  j["server"] = to_json(info.server);
  j["news"] = info.news;
  return j;
}

json::ReadResult<PackSourceRef> PackSourceRef::read_json(const json::Value& v) {
  json::Record r(v, "struct PackSourceRef");
  PackSourceRef s;
  r.required("repo", s.repo)
      .required("branch", s.branch)
      .required("path", s.path)
      .required("official", s.official)
      .optional("packId", s.pack_id)
      .optional("newsPath", s.news_path);
  return r.finish(std::move(s));
}

Json to_json(const PackSourceRef& source) {
  Json j = Json::object();
  j["repo"] = source.repo;
  j["branch"] = source.branch;
  j["path"] = source.path;
  j["official"] = source.official;
  // Both optional members are written as null when none, so every source object has the same six
  // keys.
  j["packId"] = or_null(source.pack_id);
  j["newsPath"] = or_null(source.news_path);
  return j;
}

}  // namespace vexa::catalog
