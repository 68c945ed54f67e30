/*
 * Reads the fields of GitHub's release listing, orders release versions, and picks the release
 * file for this copy. A version splits into a dotted numeric core and dot-separated pre-release
 * identifiers after the first dash. compare_release_versions orders cores part by part, then
 * pre-release lists, and compares the trimmed texts byte by byte when either side fails to parse.
 * choose_release_asset runs an ordered list of name predicates over all assets, and
 * parse_asset_digest checks the SHA-256 that the chosen asset carries into the state.
 */
#include "launcher_updater/release.h"

#include <charconv>
#include <functional>

#include "http/policy.h"
#include "paths/paths.h"

namespace vexa::launcher_updater {

namespace {

// Parses the whole string: trailing characters, or a value above 2^64 − 1, give none.
std::optional<std::uint64_t> read_u64(std::string_view s) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A pre-release identifier that reads as an unsigned 64-bit number (an optional "+"
// before the digits, as the standard unsigned reader takes it).
std::optional<std::uint64_t> numeric_identifier(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  if (!paths::all_digits(id)) return std::nullopt;
  return read_u64(id);
}

// Always yields at least one part: "" gives one empty part, and "1..2" gives "1", "", "2".
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Numeric identifiers rank below text ones; two numbers compare by value ("2" < "10"), and two
// texts by bytes ("alpha" < "beta"). A digit string too large for 64 bits counts as text.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  auto na = numeric_identifier(a);
  auto nb = numeric_identifier(b);
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // byte order: char_traits<char> compares as unsigned char
}

std::strong_ordering compare_parsed(const ReleaseVersion& latest, const ReleaseVersion& current) {
  const std::size_t n = std::max(latest.numbers.size(), current.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing core parts count as 0, so "1.2" equals "1.2.0".
    const std::uint64_t a = i < latest.numbers.size() ? latest.numbers[i] : 0;
    const std::uint64_t b = i < current.numbers.size() ? current.numbers[i] : 0;
    if (a != b) return a <=> b;
  }
  // A release is newer than any of its own pre-releases.
  if (latest.pre.empty() && current.pre.empty()) return std::strong_ordering::equal;
  if (latest.pre.empty()) return std::strong_ordering::greater;
  if (current.pre.empty()) return std::strong_ordering::less;
  // Pre-release lists compare identifier by identifier; when one list is a prefix of the other,
  // the longer one is greater, so "rc.1" is less than "rc.1.1".
  const std::size_t shared = std::min(latest.pre.size(), current.pre.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifiers(latest.pre[i], current.pre[i]); c != 0) return c;
  }
  return latest.pre.size() <=> current.pre.size();
}

std::string_view trimmed(std::string_view text) { return paths::trim_white_space(text); }

}  // namespace

json::ReadResult<GitHubReleaseAsset> GitHubReleaseAsset::read_json(const json::Value& v) {
  json::Record r(v, "struct GitHubReleaseAsset");
  GitHubReleaseAsset out;
  r.required("name", out.name)
      .required("size", out.size)
      .required("browser_download_url", out.browser_download_url)
      .optional("digest", out.digest);
  return r.finish(std::move(out));
}

json::ReadResult<GitHubLatestRelease> GitHubLatestRelease::read_json(const json::Value& v) {
  json::Record r(v, "struct GitHubLatestRelease");
  GitHubLatestRelease out;
  r.required("tag_name", out.tag_name)
      .optional("name", out.name)
      .optional("body", out.body)
      .optional("html_url", out.html_url)
      .optional("published_at", out.published_at)
      .defaulted("assets", out.assets);
  return r.finish(std::move(out));
}

std::string_view strip_version_prefix(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  text = strip_version_prefix(trimmed(text));
  const auto dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  if (core.empty()) return std::nullopt;
  ReleaseVersion version;
  for (auto part : split(core, '.')) {
    if (!paths::all_digits(part)) return std::nullopt;
    // A core part too large for 64 bits passes the digit test but is skipped, so
    // "1.99999999999999999999.3" parses as the numbers 1 and 3.
    if (auto n = read_u64(part)) version.numbers.push_back(*n);
  }
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Empty identifiers are dropped, so "1.0-" parses with no pre-release and equals "1.0".
      if (!id.empty()) version.pre.emplace_back(id);
    }
  }
  return version;
}

std::strong_ordering compare_release_versions(std::string_view latest, std::string_view current) {
  auto a = parse_release_version(latest);
  auto b = parse_release_version(current);
  // Fallback for unparsable text: "nightly" against "1.2" is compared as bytes.
  if (!a || !b) return trimmed(latest).compare(trimmed(current)) <=> 0;
  return compare_parsed(*a, *b);
}

bool is_newer_release(std::string_view latest, std::string_view current) {
  return parse_release_version(latest) && compare_release_versions(latest, current) == std::strong_ordering::greater;
}

std::vector<GitHubReleaseAsset> eligible_assets(const std::vector<GitHubReleaseAsset>& assets) {
  std::vector<GitHubReleaseAsset> out;
  for (const auto& asset : assets) {
    if (asset.size != 0 && http::is_allowed_download_url(asset.browser_download_url)) out.push_back(asset);
  }
  return out;
}

std::optional<LauncherReleaseAssetInfo> choose_release_asset(const std::vector<GitHubReleaseAsset>& assets,
                                                             const platform::Platform& platform, InstallMode mode) {
  const std::string_view suffix = platform.release_file_suffix;
  const bool on_arm = platform.arch == "aarch64";
  using Predicate = std::function<bool(std::string_view)>;
  auto file = [&](std::string_view n) { return n.ends_with(suffix); };
  auto has = [](std::string_view n, std::string_view part) { return n.find(part) != std::string_view::npos; };
  // On aarch64 only names containing "arm64" pass; on other architectures only names without it
  // pass.
  auto arch_ok = [&](std::string_view n) { return on_arm == has(n, "arm64"); };

  // Installer copies prefer a non-portable file for this architecture, then any portable file,
  // then any file with the platform suffix.
  const std::vector<Predicate> installer = {
      [&](std::string_view n) { return file(n) && !has(n, "portable") && arch_ok(n); },
      [&](std::string_view n) { return file(n) && has(n, "portable"); },
      file,
  };
  // Portable copies prefer a portable build for this architecture, then any portable build, then
  // the platform's exact portable file name, then a file for this architecture that is neither
  // setup nor installer, and last any suffixed file.
  const std::vector<Predicate> portable = {
      [&](std::string_view n) { return file(n) && has(n, "portable") && arch_ok(n); },
      [&](std::string_view n) { return file(n) && has(n, "portable"); },
      [&](std::string_view n) { return n == platform.portable_release_name; },
      [&](std::string_view n) { return file(n) && !has(n, "setup") && !has(n, "installer") && arch_ok(n); },
      file,
  };

  std::vector<std::string> names;
  names.reserve(assets.size());
  // Names are matched in lower case, so "Portable" or "ARM64" are still found; the chosen asset
  // keeps its original name.
  for (const auto& asset : assets) names.push_back(paths::ascii_lower(asset.name));
  // Every mode other than portable uses the installer list. Predicate order comes first, so an
  // asset that matches an earlier predicate wins over one listed earlier in the release.
  for (const auto& predicate : mode == InstallMode::portable ? portable : installer) {
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (!predicate(names[i])) continue;
      const auto& asset = assets[i];
      return LauncherReleaseAssetInfo{.name = asset.name,
                                      .url = asset.browser_download_url,
                                      .size = asset.size,
                                      .sha256 = parse_asset_digest(asset.digest)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> parse_asset_digest(const std::optional<std::string>& digest) {
  if (!digest) return std::nullopt;
  std::string_view text = trimmed(*digest);
  // Only these two spellings of the prefix are accepted; both are 7 characters long, which
  // remove_prefix(7) drops.
  if (!text.starts_with("sha256:") && !text.starts_with("SHA256:")) return std::nullopt;
  text.remove_prefix(7);
  if (text.size() != 64) return std::nullopt;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  // The answer is always lower-case hex, whatever case the listing used.
  return paths::ascii_lower(text);
}

}  // namespace vexa::launcher_updater
