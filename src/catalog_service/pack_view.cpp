/*
 * Converts pack views and offline cache entries to and from JSON. Reading goes through
 * json::Record, which collects the required and optional keys and reports its outcome at finish or
 * status. Writing goes through write_view_members, so the page's object and a cache entry share
 * the same keys in the same order. A cache entry reads its own three keys first and then hands the
 * same object to PackView::read_json. When writing, it appends those three keys after the view's
 * members.
 */
#include "catalog_service/pack_view.h"

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

// Maps a stored code text back to an ErrorCode. Any text that error_code_from_text does not know
// fails, listing every accepted text.
json::ReadResult<ErrorCode> read_error_code(const json::Value& v) {
  // A non-string value fails here with json::read's own error before any lookup.
  auto text = json::read<std::string>(v);
  if (!text) return std::unexpected(text.error());
  if (auto code = error_code_from_text(*text)) return *code;
  std::vector<std::string_view> accepted;
  // The accepted list casts each integer from 0 to kLastErrorCode, so the codes are taken as
  // numbered contiguously from zero.
  for (int i = 0; i <= static_cast<int>(kLastErrorCode); ++i)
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
  // Optional members are written as null rather than left out, so every key is present in the
  // output.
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

json::ReadResult<PackSourceView> PackSourceView::read_json(const json::Value& v) {
  json::Record r(v, "struct PackSourceView");
  PackSourceView s;
  r.required("repo", s.repo).required("branch", s.branch).required("official", s.official);
  return r.finish(std::move(s));
}

json::ReadResult<UserError> read_stored_user_error(const json::Value& v) {
  json::Record r(v, "struct UserError");
  UserError e;
  // "code" goes through read_error_code instead of a plain read, so an unknown text fails with the
  // accepted texts listed.
  r.required_with("code", e.code, read_error_code)
      .required("title", e.title)
      .required("message", e.message)
      .optional("hint", e.hint);
  return r.finish(std::move(e));
}

json::ReadResult<PackView> PackView::read_json(const json::Value& v) {
  json::Record r(v, "struct CatalogCacheEntry");
  PackView p;
  // Absent optional keys leave their member as none. "lastError" is read with
  // read_stored_user_error, so its code must be one of the known texts.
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

// Members not set here keep their defaults: status not_installed, no cover, server or installed
// version, and empty conflicts and warnings.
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

PackStateEvent pack_state_event(const PackView& view) {
  // The values follow PackStateEvent's member order, since it is built by aggregate
  // initialisation.
  return {view.key, view.status, view.installed_version, view.last_error, view.conflicts, view.warnings};
}

Json serialize_pack_view(const PackView& view) {
  // ordered_json keeps insertion order, so the order of writes in write_view_members is the order
  // of keys in the output.
  Json j = Json::object();
  write_view_members(j, view);
  return j;
}

json::ReadResult<CatalogCacheEntry> CatalogCacheEntry::read_json(const json::Value& v) {
  // A non-object is refused before either record reads, so the error names the entry's type.
  if (!v.is_object()) return std::unexpected(json::not_a_record(v, "struct CatalogCacheEntry"));
  CatalogCacheEntry e;
  // The entry's own keys are judged before the page's: a missing one is named first.
  json::Record own(v, "struct CatalogCacheEntry");
  own.required("sourceRef", e.source_ref).required("manifestUrl", e.manifest_url).required("newsPath", e.news_path);
  if (auto s = own.status(); !s) return std::unexpected(s.error());
  // The same object is read a second time as a view; the entry's extra keys are ignored there.
  auto view = PackView::read_json(v);
  if (!view) return std::unexpected(view.error());
  e.view = std::move(*view);
  // Both parts have passed by this point, so no partly filled entry is returned.
  return e;
}

Json to_json(const CatalogCacheEntry& entry) {
  Json j = Json::object();
  write_view_members(j, entry.view);
  // Writing after write_view_members puts these three keys last in the flat object.
  j["sourceRef"] = to_json(entry.source_ref);
  j["manifestUrl"] = entry.manifest_url;
  j["newsPath"] = entry.news_path;
  return j;
}

json::ReadResult<std::vector<CatalogCacheEntry>> read_cache_entries(const json::Value& packs) {
  // Each element is read as a CatalogCacheEntry.
  return json::read<std::vector<CatalogCacheEntry>>(packs);
}

}  // namespace vexa::catalog
