#pragma once
// Pack descriptions read from a pack's repository: the current "pack.json" (one pack)
// or the older combined "launcher-index.json" (several packs and their news), looked
// up under a few conventional paths so that repositories laid out the older way keep
// working.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_service/pack_info.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "http/request.h"
#include "json/strict.h"

namespace vexa::catalog {

inline constexpr std::string_view kLegacyIndexPath = "launcher-index.json";

// One news item of the older index.
struct LegacyNewsItem {
  std::string id;
  std::string date;
  std::string title;
  std::optional<std::string> content;
  std::optional<std::string> body;
  std::optional<std::string> pack_version;

  static json::ReadResult<LegacyNewsItem> read_json(const json::Value& v);
};

// One pack of the older index.
struct LegacyModpackItem {
  std::string id;
  std::string name;
  std::string version;
  std::string minecraft_version;
  Loader loader;
  std::optional<std::string> server_address;
  std::optional<std::string> background_url;
  std::string description;
  std::optional<std::string> summary;
  std::uint32_t recommended_memory_mb = kDefaultRecommendedMemoryMb;
  std::optional<std::uint32_t> min_memory_mb;
  std::string manifest_url;

  static json::ReadResult<LegacyModpackItem> read_json(const json::Value& v);
};

struct LegacyLauncherIndex {
  std::vector<LegacyNewsItem> news;
  std::vector<LegacyModpackItem> modpacks;

  static json::ReadResult<LegacyLauncherIndex> read_json(const json::Value& v);
};

// The files tried for a description path, in order.
std::vector<std::string> description_candidates(std::string_view path);

// The first failing check of a description ("manifest-invalid"): schema version 1,
// id/name/version, manifest address on the allow-list, cover address or path, news path.
Status validate_pack_info(const PackInfoJson& info);

// A whole text as the older index; only white space may follow the value.
json::ReadResult<LegacyLauncherIndex> parse_legacy_index(std::string_view text);

// The index's packs as validated descriptions (news from "launcher-index.json"), in
// order; the first invalid one fails the whole index.
Result<std::vector<PackInfoJson>> convert_legacy_index(LegacyLauncherIndex index);

// The validated descriptions of a source (its repo, branch and path), trying the
// candidate files in turn while the repository answers "not found".
Result<std::vector<PackInfoJson>> fetch_pack_descriptions(const http::HttpClient& client, const PackSourceRef& source,
                                                          const CancelToken& cancel);
// The same, telling what kind of failure ended it: a description that could not be used
// counts as an invalid answer.
http::Fetched<std::vector<PackInfoJson>> fetch_source_descriptions(const http::HttpClient& client,
                                                                   const PackSourceRef& source,
                                                                   const CancelToken& cancel);

// The one description of the source: the one whose id is the source's pack id, or the
// first when it names none.
Result<PackInfoJson> fetch_pack_info(const http::HttpClient& client, const PackSourceRef& source,
                                     const CancelToken& cancel);

}  // namespace vexa::catalog
