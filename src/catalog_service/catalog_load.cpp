/*
 * Builds the pack catalogue. collect_sources fetches the official catalogue and merges its sources
 * with the player's repositories. load_catalog then fetches each source's pack descriptions and
 * turns each pack into a view with its cover, server, install status and a cache entry. Sources
 * are deduplicated by source_key, and packs by key across all sources. When no pack loaded and
 * something failed, a non-empty offline catalogue replaces the answer; otherwise the fresh cache
 * is written and the index replaced. Only cancellation makes a load fail; every other failure is
 * reported per source or as the catalogue's error.
 */
#include "catalog_service/catalog_load.h"

#include <utf8proc.h>

#include <algorithm>
#include <chrono>

#include "catalog_service/covers.h"
#include "catalog_service/local_meta.h"
#include "catalog_service/offline_catalog.h"
#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_server.h"
#include "fsutil/fsutil.h"
#include "http/policy.h"
#include "http/request.h"
#include "log/logger.h"
#include "paths/paths.h"

namespace vexa::catalog {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Applies only to the fetch of the official catalogue.
constexpr std::chrono::seconds kCatalogTimeout{20};
constexpr std::uint32_t kCatalogLimit = 8 * 1024 * 1024;

struct Sources {
  std::vector<PackSourceRef> list;
  std::optional<std::string> catalog_error;
  std::optional<ErrorCode> catalog_error_code;
  std::optional<http::FailureKind> catalog_error_kind;
  std::optional<std::chrono::system_clock::time_point> catalog_error_retry_at;
};

PackSourceRef make_source(std::string repo, std::string branch, std::string path, bool official) {
  // pack_id and news_path stay empty here; add_pack fills them in per pack.
  return PackSourceRef{std::move(repo), std::move(branch), std::move(path), official, std::nullopt, std::nullopt};
}

// The official catalogue's sources, then the player's repositories. Fails only when cancelled.
Result<Sources> collect_sources(const CatalogState& state, const storage::Settings& settings,
                                const CancelToken& cancel) {
  Sources out;
  // Official sources are added first, so a custom repository that repeats one is dropped and the
  // source stays marked official.
  std::set<std::string> seen;
  const std::string_view url = paths::trim_white_space(settings.catalog_url);
  // A blank catalogue URL skips the official list with no error, leaving only the player's
  // repositories.
  if (!url.empty()) {
    auto text =
        http::fetch_bytes(*state.http, url, kCatalogTimeout, kCatalogLimit, http::UrlPolicy::AllowedHosts, cancel);
    if (!text) {
      const UserError& error = text.error().error;
      // Cancellation ends the whole load. Any other failure becomes the catalogue's error, and the
      // custom repositories still load.
      if (error.code == ErrorCode::cancelled) return fail(error);
      out.catalog_error = error.text();
      out.catalog_error_code = error.code;
      out.catalog_error_kind = text.error().kind;
      out.catalog_error_retry_at = text.error().retry_at;
      state.logger->log_warn("catalog", "Не удалось загрузить официальный каталог: " + *out.catalog_error);
    } else if (auto bad = http::utf8_error(*text)) {
      // Said of the catalogue, as its other faults are, with what its author can do (a
      // catalogue saved in a legacy encoding); logged as a text that could not be taken.
      out.catalog_error = std::string(kInvalidCatalog) + *bad + "; сохраните файл в кодировке UTF-8";
      out.catalog_error_code = ErrorCode::manifest_invalid;
      out.catalog_error_kind = http::FailureKind::invalid;
      state.logger->log_warn("catalog", "Не удалось загрузить официальный каталог: " + *out.catalog_error);
    } else if (auto catalog = json::read_text<CatalogJson>(*text); !catalog) {
      out.catalog_error = std::string(kInvalidCatalog) + catalog.error().text();
      out.catalog_error_code = ErrorCode::manifest_invalid;
      out.catalog_error_kind = http::FailureKind::invalid;
    } else if (catalog->schema_version != 1) {
      out.catalog_error = std::string(kUnsupportedCatalogVersion);
      out.catalog_error_code = ErrorCode::manifest_invalid;
      // Formats are numbered from 1: a higher number is a later format, which a newer
      // launcher reads; no format was ever numbered 0, so that file is broken.
      out.catalog_error_kind =
          catalog->schema_version > 1 ? http::FailureKind::newer_format : http::FailureKind::invalid;
    } else {
      for (auto& entry : catalog->packs)
        add_catalog_source(seen, out.list,
                           make_source(std::move(entry.repo), std::move(entry.branch), std::move(entry.path), true));
    }
  }
  for (const auto& repo : settings.custom_repos)
    add_catalog_source(seen, out.list, make_source(repo.repo, repo.branch, repo.path, false));
  return out;
}

PackStatus status_for(const std::optional<std::string>& installed, const std::string& offered) {
  // Compared as exact text with no ordering: an installed "1.10" against an offered "1.2" is still
  // update_available.
  if (!installed) return PackStatus::not_installed;
  // Exact text: any other installed version, older or newer, is an update.
  return *installed == offered ? PackStatus::ready : PackStatus::update_available;
}

// What one load builds up before it answers.
struct Loaded {
  std::vector<PackView> packs;
  std::vector<PackLoadError> errors;
  std::vector<SourceOutcome> sources;
  std::vector<CatalogCacheEntry> cache;
  // Pack keys seen across all sources in this load; the first source to offer a key keeps it.
  std::set<std::string> keys;
  CatalogIndex index;
};

// Expects loaded.sources.back() to be this source's outcome, which load_catalog pushes before
// fetching. The text is copied before the error is moved. A later failure of the same source
// overwrites the outcome's error, while errors gets one entry for each failure.
void source_failed(CatalogState& state, const PackSourceRef& source, http::FetchError failure, Loaded& loaded) {
  const std::string text = failure.error.text();
  state.logger->log_warn("catalog", "Ошибка загрузки сборки из " + source.repo + ": " + text);
  loaded.errors.push_back(PackLoadError{source.repo, text});
  loaded.sources.back().error = std::move(failure.error);
  loaded.sources.back().error_kind = failure.kind;
  loaded.sources.back().error_retry_at = failure.retry_at;
}

void add_pack(CatalogState& state, const fs::path& install_dir, const PackSourceRef& source, PackInfoJson info,
              const CancelToken& cancel, Loaded& loaded) {
  std::string key = make_pack_key(source.repo, info.id);
  // A repeated key, whether from another source or the same one, is skipped silently.
  if (!loaded.keys.insert(key).second) return;
  auto folder = instance_dir(install_dir, key);
  if (!folder) {
    // A bad folder fails only this pack; the source's other packs still load.
    source_failed(state, source, http::FetchError{std::move(folder.error()), http::FailureKind::invalid}, loaded);
    return;
  }
  const fs::path& instance = *folder;
  auto installed = read_installed_version(install_dir, key);
  // The cover and the server are fetched one pack at a time, each with the load's cancel token.
  auto cover =
      load_pack_cover(state.data_dir, *state.http, info.cover, source.repo, source.branch, cancel, *state.logger);
  auto server = resolve_pack_server(*state.http, state.data_dir, source, instance, info, cancel);

  PackSourceRef ref = source;
  ref.pack_id = info.id;
  ref.news_path = info.news;
  PackView view = describe_pack(key, info, source);
  view.cover_data_url = cover;
  view.server = std::move(server);
  view.status = status_for(installed, info.version);
  view.installed_version = installed;
  // Only installed packs get a local copy of their metadata.
  if (installed) {
    // Keeps the pack listable offline; losing this copy costs nothing now.
    (void)write_local_pack_meta(instance, LocalPackMeta{1, key, ref, info, cover});
  }
  loaded.cache.push_back(CatalogCacheEntry{view, ref, info.manifest_url, info.news});
  // Counts only packs that passed the key and folder checks.
  ++loaded.sources.back().pack_count;
  // Copied here, before view is moved into the index on the next line.
  loaded.packs.push_back(view);
  loaded.index.insert_or_assign(key, CatalogIndexEntry{std::move(view), std::move(info), std::move(ref)});
}

// The official catalogue's failure, and the file of trusted authorities where a failure
// was that file's; after the sources' outcomes.
void tell_failures(CatalogResult& result, const Sources& sources, const CatalogState& state) {
  result.catalog_error_code = sources.catalog_error_code;
  result.catalog_error_kind = sources.catalog_error_kind;
  result.catalog_error_retry_at = sources.catalog_error_retry_at;
  const auto unreadable = [](const std::optional<http::FailureKind>& kind) {
    // An empty optional compares unequal, so an absent kind is never unreadable.
    return kind == http::FailureKind::trust_store;
  };
  if (unreadable(result.catalog_error_kind) ||
      std::ranges::any_of(result.sources, [&](const SourceOutcome& s) { return unreadable(s.error_kind); }))
    result.trust_store_file = state.http->trust_store_file();
}

Json time_or_null(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? Json(format_timestamp(*t, false)) : Json(nullptr);
}

}  // namespace

json::ReadResult<CatalogEntryJson> CatalogEntryJson::read_json(const json::Value& v) {
  json::Record r(v, "struct CatalogEntryJson");
  CatalogEntryJson e;
  // When absent, branch and path keep the struct's default values.
  r.required("repo", e.repo).defaulted("branch", e.branch).defaulted("path", e.path);
  return r.finish(std::move(e));
}

json::ReadResult<CatalogJson> CatalogJson::read_json(const json::Value& v) {
  json::Record r(v, "struct CatalogJson");
  CatalogJson c;
  r.required("schemaVersion", c.schema_version).optional("name", c.name).required("packs", c.packs);
  return r.finish(std::move(c));
}

std::string source_key(const PackSourceRef& source) {
  // The repository is compared in any letter case, the branch and path exactly: Owner/Repo and
  // owner/repo on the same branch and path are one source.
  return paths::unicode_lower(source.repo) + "::" + source.branch + "::" + source.path;
}

void add_catalog_source(std::set<std::string>& seen, std::vector<PackSourceRef>& sources, PackSourceRef source) {
  // The first source with a key wins, and later duplicates are dropped.
  if (!seen.insert(source_key(source)).second) return;
  sources.push_back(std::move(source));
}

std::string make_pack_key(std::string_view repo, std::string_view pack_id) {
  std::string key;
  key.reserve(repo.size() + 2 + pack_id.size());
  paths::for_each_char(repo, [&](utf8proc_int32_t cp, std::string_view) {
    const bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-' ||
                      cp == '.' || cp == '_';
    // Each code point other than ASCII letters, digits, '-', '.' and '_' becomes one '_'. So
    // repository "owner/pack" with id "main" gives "owner_pack__main"; the id itself is appended
    // unchanged.
    key += keep ? static_cast<char>(cp) : '_';
  });
  key += "__";
  key += pack_id;
  return key;
}

void serialize_pack_load_errors(Json& object, const std::vector<PackLoadError>& errors) {
  Json list = Json::array();
  for (const auto& e : errors) {
    Json item = Json::object();
    item["repo"] = e.repo;
    item["message"] = e.message;
    list.push_back(std::move(item));
  }
  object["errors"] = std::move(list);
}

Json to_json(const CatalogResult& result) {
  Json j = Json::object();
  Json packs = Json::array();
  for (const auto& view : result.packs) packs.push_back(serialize_pack_view(view));
  j["packs"] = std::move(packs);
  serialize_pack_load_errors(j, result.errors);
  j["fromCache"] = result.from_cache;
  j["catalogError"] = or_null(result.catalog_error);
  j["loadedAt"] = result.loaded_at;
  Json sources = Json::array();
  for (const auto& s : result.sources) {
    Json item = Json::object();
    item["repo"] = s.repo;
    item["branch"] = s.branch;
    item["path"] = s.path;
    item["official"] = s.official;
    item["packCount"] = s.pack_count;
    item["error"] = s.error ? serialize_user_error(*s.error) : Json(nullptr);
    item["errorKind"] = s.error_kind ? Json(http::failure_kind_text(*s.error_kind)) : Json(nullptr);
    item["errorRetryAt"] = time_or_null(s.error_retry_at);
    sources.push_back(std::move(item));
  }
  j["sources"] = std::move(sources);
  j["catalogErrorCode"] = result.catalog_error_code ? Json(error_code_text(*result.catalog_error_code)) : Json(nullptr);
  j["catalogErrorKind"] =
      result.catalog_error_kind ? Json(http::failure_kind_text(*result.catalog_error_kind)) : Json(nullptr);
  j["catalogErrorRetryAt"] = time_or_null(result.catalog_error_retry_at);
  j["trustStoreFile"] = or_null(result.trust_store_file);
  return j;
}

Result<CatalogResult> load_catalog(CatalogState& state, const storage::Settings& settings, const CancelToken& cancel) {
  // The sweep runs once for each state, not on every load.
  if (!state.caches_swept) {
    // Writers killed in earlier runs leave temporary files beside the caches.
    fsutil::sweep_stale_temp_files(catalog_cache_file(state.data_dir));
    // An empty name yields a file inside the cache folder, whose parent is then swept.
    fsutil::sweep_stale_temp_files_in(cover_cache_file(state.data_dir, {}).parent_path());
    fsutil::sweep_stale_temp_files_in(servers_cache_file(state.data_dir, {}).parent_path());
    state.caches_swept = true;
  }
  auto sources = collect_sources(state, settings, cancel);
  if (!sources) return fail(std::move(sources.error()));
  const fs::path install_dir(settings.install_dir);

  Loaded loaded;
  for (const auto& source : sources->list) {
    // Pushed before fetching, so that source_failed and add_pack update this source's outcome
    // through back().
    loaded.sources.push_back(SourceOutcome{source.repo, source.branch, source.path, source.official, 0, {}, {}, {}});
    auto infos = fetch_source_descriptions(*state.http, source, cancel);
    if (!infos) {
      // Cancellation drops everything gathered so far and writes no cache.
      if (infos.error().error.code == ErrorCode::cancelled) return fail(std::move(infos.error().error));
      source_failed(state, source, std::move(infos.error()), loaded);
      continue;
    }
    for (auto& info : *infos) add_pack(state, install_dir, source, std::move(info), cancel, loaded);
  }
  // Taken after all the fetches have finished.
  const std::string loaded_at = format_timestamp(state.clock->wall_now(), true);

  // An empty catalogue with no failures stays empty instead of turning to the offline copy.
  if (loaded.packs.empty() && (sources->catalog_error || !loaded.errors.empty())) {
    auto offline = load_offline_catalog(state.data_dir, install_dir);
    // When the offline copy is empty as well, the normal path below runs: it writes no cache and
    // leaves the index empty.
    if (!offline.packs.empty()) {
      CatalogResult result;
      CatalogIndex index;
      for (auto& pack : offline.packs) {
        result.packs.push_back(pack.view);
        index.insert_or_assign(pack.key,
                               CatalogIndexEntry{std::move(pack.view), std::move(pack.info), std::move(pack.source)});
      }
      state.index = std::move(index);
      result.errors = std::move(loaded.errors);
      result.sources = std::move(loaded.sources);
      tell_failures(result, *sources, state);
      result.from_cache = true;
      // kOfflineNotice explains the cached answer when only sources failed and the catalogue
      // itself loaded.
      result.catalog_error = sources->catalog_error ? *sources->catalog_error : std::string(kOfflineNotice);
      result.loaded_at = offline.loaded_at.value_or(loaded_at);
      return result;
    }
  }

  // Written only when some pack loaded, so an empty load never replaces the last good copy; a
  // failure to write is ignored.
  if (!loaded.cache.empty()) (void)write_catalog_cache(state.data_dir, loaded_at, loaded.cache);
  state.index = std::move(loaded.index);
  CatalogResult result;
  result.packs = std::move(loaded.packs);
  result.errors = std::move(loaded.errors);
  result.sources = std::move(loaded.sources);
  result.catalog_error = std::move(sources->catalog_error);
  tell_failures(result, *sources, state);
  result.loaded_at = loaded_at;
  return result;
}

}  // namespace vexa::catalog
