#pragma once
// The catalogue load: the official "catalog.json" joined with the player's own
// repositories, each pack with its description, cover, game server and installed state.
// The result replaces the catalogue index and the offline cache; when nothing could be
// loaded because the network or the sources failed, the answer comes from the offline
// catalogue instead.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/catalog_state.h"
#include "catalog_service/pack_info.h"
#include "catalog_service/pack_view.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "http/request.h"
#include "json/strict.h"
#include "storage/settings.h"

namespace vexa::catalog {

// One source of the official catalogue.
struct CatalogEntryJson {
  std::string repo;
  std::string branch = "main";
  std::string path = "ForLauncher/pack.json";

  static json::ReadResult<CatalogEntryJson> read_json(const json::Value& v);
};

// "catalog.json".
struct CatalogJson {
  std::uint32_t schema_version = 0;
  std::optional<std::string> name;
  std::vector<CatalogEntryJson> packs;

  static json::ReadResult<CatalogJson> read_json(const json::Value& v);
};

// A source that failed to load: its repository as the source gives it, and the error's
// one-line text.
struct PackLoadError {
  std::string repo;
  std::string message;

  bool operator==(const PackLoadError&) const = default;
};

// How one source of a load ended, so that the page can show every saved repository,
// also one that gave nothing: the packs it added, or why it failed.
struct SourceOutcome {
  std::string repo;
  std::string branch;
  std::string path;
  bool official = false;
  std::size_t pack_count = 0;
  std::optional<UserError> error;
  // What the failure met: whether GitHub answered at all, and how.
  std::optional<http::FailureKind> error_kind;
  // For a rate limit, when it ends, where GitHub said so.
  std::optional<std::chrono::system_clock::time_point> error_retry_at;

  bool operator==(const SourceOutcome&) const = default;
};

struct CatalogResult {
  std::vector<PackView> packs;
  std::vector<PackLoadError> errors;
  bool from_cache = false;
  std::optional<std::string> catalog_error;
  std::string loaded_at;
  // Every source tried, in source order.
  std::vector<SourceOutcome> sources;
  // The code of the official catalogue's failure: whether it could not be reached or
  // arrived unreadable. None when it did not fail.
  std::optional<ErrorCode> catalog_error_code;
  // What that failure met: not reached, an answer of the server, or an unusable file.
  std::optional<http::FailureKind> catalog_error_kind;
  // For a rate limit, when it ends, where GitHub said so.
  std::optional<std::chrono::system_clock::time_point> catalog_error_retry_at;
  // Where a failure was this computer's unreadable file of trusted authorities: that file,
  // which the player is told to check.
  std::optional<std::string> trust_store_file;
};

inline constexpr std::string_view kUnsupportedCatalogVersion = "Неподдерживаемая версия catalog.json.";
// Followed by what makes the catalogue unreadable: its encoding or its JSON.
inline constexpr std::string_view kInvalidCatalog = "Некорректный каталог сборок: ";
inline constexpr std::string_view kOfflineNotice =
    "GitHub недоступен. Показаны сохранённые сборки — установленные сборки доступны для запуска в "
    "офлайн-режиме.";

// "{lower-cased repo}::{branch}::{path}": two sources with the same key are one.
std::string source_key(const PackSourceRef& source);

// Appends the source unless its key was seen before.
void add_catalog_source(std::set<std::string>& seen, std::vector<PackSourceRef>& sources, PackSourceRef source);

// The repository with every character outside A-Z, a-z, 0-9, "-", "." and "_" turned into
// one "_", then "__" and the pack id: "Owner/Pack" and "pack-one" give
// "Owner_Pack__pack-one".
std::string make_pack_key(std::string_view repo, std::string_view pack_id);

// Sets the member "errors" of an enclosing object.
void serialize_pack_load_errors(nlohmann::ordered_json& object, const std::vector<PackLoadError>& errors);

// {"packs","errors","fromCache","catalogError","loadedAt","sources","catalogErrorCode",
// "catalogErrorKind","catalogErrorRetryAt","trustStoreFile"}; each source {"repo","branch","path","official",
// "packCount","error","errorKind","errorRetryAt"}. A time is RFC 3339 in UTC, whole seconds.
nlohmann::ordered_json to_json(const CatalogResult& result);

// Loads the catalogue; the caller holds the catalogue lock for the whole call. Fails only
// with "cancelled", and then leaves the index and the cache as they were.
Result<CatalogResult> load_catalog(CatalogState& state, const storage::Settings& settings, const CancelToken& cancel);

}  // namespace vexa::catalog
