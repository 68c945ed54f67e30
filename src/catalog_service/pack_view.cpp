#include "catalog_service/pack_view.h"

#include <array>

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 9> kStatusTexts = {
    "not-installed", "checking", "downloading", "update-available", "ready",
    "conflict",      "error",    "launching",   "running"};
constexpr std::array<std::string_view, 3> kConflictTexts = {"modified", "untracked", "obsolete-modified"};

template <class Enum, std::size_t N>
json::ReadResult<Enum> read_enum_text(const json::Value& v, const std::array<std::string_view, N>& texts) {
  auto text = json::read<std::string>(v);
  if (!text) return std::unexpected(text.error());
  for (std::size_t i = 0; i < N; ++i)
    if (*text == texts[i]) return static_cast<Enum>(i);
  return std::unexpected(json::unknown_variant(*text, std::vector<std::string_view>(texts.begin(), texts.end())));
}

json::ReadResult<ErrorCode> read_error_code(const json::Value& v) {
  auto text = json::read<std::string>(v);
  if (!text) return std::unexpected(text.error());
  if (auto code = error_code_from_text(*text)) return *code;
  std::vector<std::string_view> accepted;
  for (int i = 0; i <= static_cast<int>(ErrorCode::unknown); ++i)
    accepted.push_back(error_code_text(static_cast<ErrorCode>(i)));
  return std::unexpected(json::unknown_variant(*text, accepted));
}

// The page's keys of a view, written into an object that may go on with more members.
void write_view_members(Json& j, const PackView& v) {
  j["key"] = v.key;
  j["id"] = v.id;
  Json source = Json::object();
  source["repo"] = v.source.repo;
  source["branch"] = v.source.branch;
  source["official"] = v.source.official;
  j["source"] = std::move(source);
  j["name"] = v.name;
  j["summary"] = v.summary;
  j["description"] = v.description;
  j["coverDataUrl"] = or_null(v.cover_data_url);
  j["version"] = v.version;
  j["minecraft"] = v.minecraft;
  serialize_loader_field(j, v.loader);
  j["recommendedMemoryMb"] = v.recommended_memory_mb;
  j["minMemoryMb"] = or_null(v.min_memory_mb);
  j["server"] = to_json(v.server);
  j["installedVersion"] = or_null(v.installed_version);
  j["status"] = to_json(v.status);
  j["lastError"] = to_json(v.last_error);
  j["conflicts"] = to_json(v.conflicts);
  j["warnings"] = v.warnings;
}

}  // namespace

std::string_view pack_status_text(PackStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

std::string_view conflict_kind_text(ConflictKind kind) { return kConflictTexts[static_cast<std::size_t>(kind)]; }

json::ReadResult<ConflictView> ConflictView::read_json(const json::Value& v) {
  json::Record r(v, "struct ConflictView");
  ConflictView c;
  r.required("path", c.path).required("kind", c.kind).required("canKeep", c.can_keep);
  return r.finish(std::move(c));
}

json::ReadResult<PackSourceView> PackSourceView::read_json(const json::Value& v) {
  json::Record r(v, "struct PackSourceView");
  PackSourceView s;
  r.required("repo", s.repo).required("branch", s.branch).required("official", s.official);
  return r.finish(std::move(s));
}

json::ReadResult<UserError> read_stored_user_error(const json::Value& v) {
  json::Record r(v, "struct UserError");
  UserError e;
  r.required_with("code", e.code, read_error_code)
      .required("title", e.title)
      .required("message", e.message)
      .optional("hint", e.hint);
  return r.finish(std::move(e));
}

json::ReadResult<PackView> PackView::read_json(const json::Value& v) {
  json::Record r(v, "struct CatalogCacheEntry");
  PackView p;
  r.required("key", p.key)
      .required("id", p.id)
      .required("source", p.source)
      .required("name", p.name)
      .required("summary", p.summary)
      .required("description", p.description)
      .optional("coverDataUrl", p.cover_data_url)
      .required("version", p.version)
      .required("minecraft", p.minecraft)
      .required("loader", p.loader)
      .required("recommendedMemoryMb", p.recommended_memory_mb)
      .optional("minMemoryMb", p.min_memory_mb)
      .optional("server", p.server)
      .optional("installedVersion", p.installed_version)
      .required("status", p.status)
      .optional_with("lastError", p.last_error, read_stored_user_error)
      .required("conflicts", p.conflicts)
      .required("warnings", p.warnings);
  return r.finish(std::move(p));
}

PackView describe_pack(std::string key, const PackInfoJson& info, const PackSourceRef& source) {
  PackView v;
  v.key = std::move(key);
  v.id = info.id;
  v.source = PackSourceView::of(source);
  v.name = info.name;
  v.summary = info.summary;
  v.description = info.description;
  v.version = info.version;
  v.minecraft = info.minecraft;
  v.loader = info.loader;
  v.recommended_memory_mb = info.recommended_memory_mb;
  v.min_memory_mb = info.min_memory_mb;
  return v;
}

Json to_json(PackStatus status) { return Json(pack_status_text(status)); }

Json to_json(const ConflictView& conflict) {
  Json j = Json::object();
  j["path"] = conflict.path;
  j["kind"] = conflict_kind_text(conflict.kind);
  j["canKeep"] = conflict.can_keep;
  return j;
}

Json to_json(const std::vector<ConflictView>& conflicts) {
  Json list = Json::array();
  for (const auto& c : conflicts) list.push_back(to_json(c));
  return list;
}

Json to_json(const std::optional<UserError>& error) {
  return error ? serialize_user_error(*error) : Json(nullptr);
}

Json serialize_pack_view(const PackView& view) {
  Json j = Json::object();
  write_view_members(j, view);
  return j;
}

json::ReadResult<CatalogCacheEntry> CatalogCacheEntry::read_json(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct CatalogCacheEntry"));
  CatalogCacheEntry e;
  // The entry's own keys are judged before the page's: a missing one is named first.
  json::Record own(v, "struct CatalogCacheEntry");
  own.required("sourceRef", e.source_ref).required("manifestUrl", e.manifest_url).required("newsPath", e.news_path);
  if (auto s = own.status(); !s) return std::unexpected(s.error());
  auto view = PackView::read_json(v);
  if (!view) return std::unexpected(view.error());
  e.view = std::move(*view);
  return e;
}

Json to_json(const CatalogCacheEntry& entry) {
  Json j = Json::object();
  write_view_members(j, entry.view);
  j["sourceRef"] = to_json(entry.source_ref);
  j["manifestUrl"] = entry.manifest_url;
  j["newsPath"] = entry.news_path;
  return j;
}

json::ReadResult<std::vector<CatalogCacheEntry>> read_cache_entries(const json::Value& packs) {
  return json::read<std::vector<CatalogCacheEntry>>(packs);
}

}  // namespace vexa::catalog

namespace vexa::json {

ReadResult<catalog::PackStatus> Reader<catalog::PackStatus>::read(const Value& v) {
  return catalog::read_enum_text<catalog::PackStatus>(v, catalog::kStatusTexts);
}

ReadResult<catalog::ConflictKind> Reader<catalog::ConflictKind>::read(const Value& v) {
  return catalog::read_enum_text<catalog::ConflictKind>(v, catalog::kConflictTexts);
}

}  // namespace vexa::json
