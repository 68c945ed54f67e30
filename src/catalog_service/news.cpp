/*
 * Gathers news for every pack in the catalog index and turns it into one list. For each pack,
 * read_pack_news tries the candidate files from news_candidates in order, fetching each from the
 * pack's repository and branch. A missing file moves on to the next candidate, while any other
 * fetch failure ends the search as that pack's error. A text is read in the current news format or
 * else as a legacy launcher index, which convert_legacy_news rewrites. Downloads are shared
 * between packs with the same repository, branch and path, and the merged items are sorted by
 * date, newest first.
 */
#include "catalog_service/news.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "catalog_service/repo_url.h"
#include "http/policy.h"
#include "http/request.h"

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kNewsTimeout{15};
constexpr std::uint32_t kNewsLimit = 4 * 1024 * 1024;

// What one news file gave: its items, nothing (missing, skipped), or the pack's error.
struct NewsRead {
  std::optional<std::vector<NewsItemJson>> items;
  std::optional<UserError> error;
};

// Rewrites a "DD.MM.YYYY" date as year, month and day joined by dashes; any text that does not
// match the whole pattern is returned unchanged.
std::string legacy_date(const std::string& date) {
  // Any decimal digits, as the day, month and year of "DD.MM.YYYY".
  static const re2::RE2 kDotted(R"((\p{Nd}{2})\.(\p{Nd}{2})\.(\p{Nd}{4}))");
  std::string day, month, year;
  if (!re2::RE2::FullMatch(date, kDotted, &day, &month, &year)) return date;
  return fmt::format("{}-{}-{}", year, month, day);
}

// One candidate file; none when it should be passed over for the next.
std::optional<NewsRead> read_candidate(const CatalogState& state, const PackSourceRef& source,
                                       const std::string& candidate, const CancelToken& cancel) {
  auto url = raw_github_url(source.repo, source.branch, candidate);
  // A candidate with no raw URL is passed over in favour of the next one.
  if (!url) return std::nullopt;
  auto text = http::fetch_text(*state.http, *url, std::nullopt, kNewsTimeout, kNewsLimit, http::UrlPolicy::AllowedHosts,
                               cancel);
  if (!text) {
    // Only a missing file moves on to the next candidate; any other failure becomes the pack's
    // error and stops the search.
    if (text.error().kind == http::FailureKind::not_found) return std::nullopt;
    return NewsRead{std::nullopt, std::move(text.error().error)};
  }
  // The legacy index path is read only as a legacy index. If that fails, it is passed over, so
  // when nothing follows it the pack gets neither items nor an error.
  if (candidate == kLegacyIndexPath) {
    auto index = parse_legacy_index(*text);
    if (!index) return std::nullopt;
    return NewsRead{convert_legacy_news(std::move(*index)).items, std::nullopt};
  }
  // Other paths try the current format first and then the legacy index. A text that is neither
  // becomes a manifest-invalid error naming the URL.
  if (auto news = json::read_text<NewsJson>(*text)) return NewsRead{std::move(news->items), std::nullopt};
  if (auto index = parse_legacy_index(*text))
    return NewsRead{convert_legacy_news(std::move(*index)).items, std::nullopt};
  return NewsRead{std::nullopt, user_error(ErrorCode::manifest_invalid, std::string(kNewsFormatErrorTitle), *url)};
}

NewsRead read_pack_news(const CatalogState& state, const PackSourceRef& source, const std::string& news_path,
                        const CancelToken& cancel) {
  // The first candidate that gives a result decides. If every candidate is passed over, the empty
  // result makes load_news skip the pack silently.
  for (const auto& candidate : news_candidates(news_path))
    if (auto read = read_candidate(state, source, candidate, cancel)) return std::move(*read);
  return {};
}

}  // namespace

json::ReadResult<NewsItemJson> NewsItemJson::read_json(const json::Value& v) {
  json::Record r(v, "struct NewsItemJson");
  NewsItemJson item;
  r.required("id", item.id)
      .required("date", item.date)
      .required("title", item.title)
      .defaulted("body", item.body)
      .optional("packVersion", item.pack_version);
  return r.finish(std::move(item));
}

json::ReadResult<NewsJson> NewsJson::read_json(const json::Value& v) {
  json::Record r(v, "struct NewsJson");
  NewsJson news;
  r.required("schemaVersion", news.schema_version).required("items", news.items);
  return r.finish(std::move(news));
}

Json to_json(const NewsItemView& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["date"] = item.date;
  j["title"] = item.title;
  j["body"] = item.body;
  j["packVersion"] = or_null(item.pack_version);
  j["packKey"] = item.pack_key;
  j["packName"] = item.pack_name;
  return j;
}

Json to_json(const NewsResult& result) {
  Json j = Json::object();
  Json items = Json::array();
  for (const auto& item : result.items) items.push_back(to_json(item));
  j["items"] = std::move(items);
  serialize_pack_load_errors(j, result.errors);
  return j;
}

// The two known paths try each other and then the legacy index; any other path is tried alone.
std::vector<std::string> news_candidates(std::string_view news_path) {
  if (news_path == "ForLauncher/news.json")
    return {"ForLauncher/news.json", "launcher/news.json", std::string(kLegacyIndexPath)};
  if (news_path == "launcher/news.json")
    return {"launcher/news.json", "ForLauncher/news.json", std::string(kLegacyIndexPath)};
  return {std::string(news_path)};
}

NewsJson convert_legacy_news(LegacyLauncherIndex index) {
  NewsJson news;
  news.schema_version = 1;
  news.items.reserve(index.news.size());
  for (auto& legacy : index.news) {
    NewsItemJson item;
    item.id = std::move(legacy.id);
    item.date = legacy_date(legacy.date);
    item.title = std::move(legacy.title);
    // Prefers the legacy "body" over "content"; with neither, the body keeps its default.
    if (legacy.body) item.body = std::move(*legacy.body);
    else if (legacy.content) item.body = std::move(*legacy.content);
    item.pack_version = std::move(legacy.pack_version);
    news.items.push_back(std::move(item));
  }
  return news;
}

NewsResult load_news(const CatalogState& state, const CancelToken& cancel) {
  NewsResult result;
  // Packs that share a repository, branch and news path share one download.
  std::map<std::string, std::vector<NewsItemJson>> read_before;
  for (const auto& [key, entry] : state.index) {
    // A path given in the source overrides the one in the pack's description.
    const std::string& news_path = entry.source.news_path ? *entry.source.news_path : entry.info.news;
    const std::string news_key = fmt::format("{}::{}::{}", entry.source.repo, entry.source.branch, news_path);
    auto cached = read_before.find(news_key);
    if (cached == read_before.end()) {
      NewsRead read = read_pack_news(state, entry.source, news_path, cancel);
      // A failed read is not stored in read_before, so another pack with the same key downloads
      // again and records its own error.
      if (!read.items) {
        if (read.error) result.errors.push_back(PackLoadError{entry.source.repo, read.error->text()});
        continue;
      }
      cached = read_before.emplace(news_key, std::move(*read.items)).first;
    }
    for (const auto& item : cached->second)
      result.items.push_back(NewsItemView{fmt::format("{}:{}", key, item.id), item.date, item.title, item.body,
                                          item.pack_version, key, entry.view.name});
  }
  // Dates are compared as text in descending order, and items with equal dates keep their index
  // order.
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const NewsItemView& a, const NewsItemView& b) { return a.date > b.date; });
  return result;
}

}  // namespace vexa::catalog
