#pragma once
// The news of every pack in the catalogue index, read from the packs' repositories
// ("news.json", or the "news" list of the older "launcher-index.json"), tagged with the
// pack they belong to, newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/catalog_load.h"
#include "catalog_service/catalog_state.h"
#include "catalog_service/pack_descriptions.h"
#include "error/cancel.h"
#include "json/strict.h"

namespace vexa::catalog {

struct NewsItemJson {
  std::string id;
  std::string date;
  std::string title;
  std::string body;
  std::optional<std::string> pack_version;

  bool operator==(const NewsItemJson&) const = default;
  static json::ReadResult<NewsItemJson> read_json(const json::Value& v);
};

// "news.json". The schema version is read but no version is refused.
struct NewsJson {
  std::uint32_t schema_version = 0;
  std::vector<NewsItemJson> items;

  static json::ReadResult<NewsJson> read_json(const json::Value& v);
};

// One item as the page gets it.
struct NewsItemView {
  std::string id;  // "{packKey}:{itemId}"
  std::string date;
  std::string title;
  std::string body;
  std::optional<std::string> pack_version;
  std::string pack_key;
  std::string pack_name;

  bool operator==(const NewsItemView&) const = default;
};

struct NewsResult {
  std::vector<NewsItemView> items;
  std::vector<PackLoadError> errors;
};

inline constexpr std::string_view kNewsFormatErrorTitle = "Ошибка формата новостей";

// {"id","date","title","body","packVersion","packKey","packName"}.
nlohmann::ordered_json to_json(const NewsItemView& item);
// {"items","errors"}.
nlohmann::ordered_json to_json(const NewsResult& result);

// The files tried for a news path, in order.
std::vector<std::string> news_candidates(std::string_view news_path);

// The news list of an older index as a "news.json" (schema version 1): dates written
// DD.MM.YYYY become YYYY-MM-DD, the body is "body", else "content", else empty.
NewsJson convert_legacy_news(LegacyLauncherIndex index);

// The news of every pack in the index, newest date first (equal dates in the order read),
// with one error per pack whose news could not be read. The caller holds the catalogue
// lock for the whole call; files are fetched one after another.
NewsResult load_news(const CatalogState& state, const CancelToken& cancel);

}  // namespace vexa::catalog
