#pragma once
// What the launcher reads of its repository's latest release, how release versions
// compare, and which of the release's files suits this copy.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"
#include "platform/platform.h"
#include "service_state/update_state.h"

namespace vexa::launcher_updater {

struct GitHubReleaseAsset {
  std::string name;
  std::uint64_t size = 0;
  std::string browser_download_url;
  std::optional<std::string> digest;  // "sha256:<hex>" as GitHub lists it

  static json::ReadResult<GitHubReleaseAsset> read_json(const json::Value& v);
};

struct GitHubLatestRelease {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::optional<std::string> html_url;
  std::optional<std::string> published_at;
  std::vector<GitHubReleaseAsset> assets;

  static json::ReadResult<GitHubLatestRelease> read_json(const json::Value& v);
};

// The text without any of its leading "v" and "V" characters ("vV1.2" gives "1.2").
std::string_view strip_version_prefix(std::string_view text);

struct ReleaseVersion {
  std::vector<std::uint64_t> numbers;  // the numeric core; parts too large for 64 bits left out
  std::vector<std::string> pre;        // pre-release identifiers, possibly none

  bool operator==(const ReleaseVersion&) const = default;
};

// "1.2.3-rc.1" style versions after trimming and the "v" prefix; none when the core is
// empty or has a part that is not plain digits ("1.0.0+5", "nightly").
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Orders two release versions; when either does not parse, their trimmed texts are
// compared byte by byte.
std::strong_ordering compare_release_versions(std::string_view latest, std::string_view current);

// True only when the latest version parses and is greater: a tag that is no version
// ("nightly") never counts as newer, so it can never start an install loop.
bool is_newer_release(std::string_view latest, std::string_view current);

// The assets that may be chosen: a size above 0 and an address on the download allow-list.
std::vector<GitHubReleaseAsset> eligible_assets(const std::vector<GitHubReleaseAsset>& assets);

// The release file for a copy of this install mode on `platform` (its architecture and
// release file names), tried predicate by predicate over the assets in release order.
std::optional<LauncherReleaseAssetInfo> choose_release_asset(const std::vector<GitHubReleaseAsset>& assets,
                                                             const platform::Platform& platform, InstallMode mode);

// The lower-case hex of a "sha256:"/"SHA256:" digest of 64 hex digits; none otherwise.
std::optional<std::string> parse_asset_digest(const std::optional<std::string>& digest);

}  // namespace vexa::launcher_updater
