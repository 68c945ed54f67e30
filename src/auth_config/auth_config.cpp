/*
 * Loads the authentication settings from auth_config.json in the data folder, using the built-in
 * defaults when the file is absent or cannot be read or parsed. A file whose site or Yggdrasil
 * address points at the game server is replaced by the defaults, and a community-site config gets
 * the missing fallback IP and proxy from them. Environment variables are applied last, and the
 * file is written back when it was repaired or was not there, so environment values end up in it
 * too.
 */
#include "auth_config/auth_config.h"

#include <cstdlib>
#include <system_error>

#include "community/community.h"
#include "fsutil/fsutil.h"
#include "http/url.h"
#include "json/write.h"
#include "paths/paths.h"

namespace vexa::auth {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "auth_config.json";

void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

// Surrounding white space and every trailing "/" removed.
std::string trimmed_address(std::string_view text) {
  std::string out(paths::trim_white_space(text));
  strip_trailing_slashes(out);
  return out;
}

// The variable's value when it exists and is valid UTF-8.
std::optional<std::string> environment_value(const char* name) {
  // A value that is not valid UTF-8 counts as unset.
  const char* value = std::getenv(name);
  if (value == nullptr || !paths::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<AuthConfig> read_config_file(const fs::path& path) {
  auto text = fsutil::read_file_if_present(path, fsutil::kMaxStoreFileBytes);
  // An absent file, a read error and an empty read result all give no config.
  if (!text || !*text) return std::nullopt;
  // Malformed JSON or a missing required field also gives no config, so the caller falls back to
  // the defaults whole.
  auto config = json::read_text<AuthConfig>(**text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

// Falls back to kDomain when kSiteUrl does not parse.
std::string community_site_host() {
  auto url = http::Url::parse(community::kSiteUrl);
  return url ? url->host() : std::string(community::kDomain);
}

void apply_environment(AuthConfig& config) {
  const auto yggdrasil = environment_value("AUTH_YGGDRASIL_URL");
  if (auto site = environment_value("AUTH_SITE_URL")) {
    std::string value = trimmed_address(*site);
    if (!value.empty()) {
      if (!yggdrasil) config.yggdrasil_url = value + "/api/yggdrasil";
      config.site_url = std::move(value);
    }
  }
  if (yggdrasil) {
    std::string value = trimmed_address(*yggdrasil);
    if (!value.empty()) config.yggdrasil_url = std::move(value);
  }
  if (auto ip = environment_value("AUTH_FALLBACK_IP")) {
    std::string value(paths::trim_white_space(*ip));
    config.fallback_ip = value.empty() ? std::nullopt : std::optional(std::move(value));
  }
  if (auto proxy = environment_value("AUTH_PROXY_SITE_URL")) {
    std::string value = trimmed_address(*proxy);
    config.proxy_site_url = value.empty() ? std::nullopt : std::optional(std::move(value));
  }
}

}  // namespace

// siteUrl and yggdrasilUrl must be present; the other two may be missing.
json::ReadResult<AuthConfig> AuthConfig::read_json(const json::Value& v) {
  json::Record r(v, "struct AuthConfig");
  AuthConfig out;
  r.required("siteUrl", out.site_url)
      .required("yggdrasilUrl", out.yggdrasil_url)
      .optional("fallbackIp", out.fallback_ip)
      .optional("proxySiteUrl", out.proxy_site_url);
  return r.finish(std::move(out));
}

// Absent optional fields are written as null, not left out.
nlohmann::ordered_json serialize_auth_config(const AuthConfig& config) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["siteUrl"] = config.site_url;
  j["yggdrasilUrl"] = config.yggdrasil_url;
  j["fallbackIp"] = json::or_null(config.fallback_ip);
  j["proxySiteUrl"] = json::or_null(config.proxy_site_url);
  return j;
}

AuthConfig default_auth_config() {
  return AuthConfig{std::string(community::kSiteUrl), std::string(community::kYggdrasilUrl),
                    std::string(community::kFallbackIp), std::string(community::kProxySiteUrl)};
}

// A case-insensitive substring test after trimming, so the host anywhere in the text, path
// included, counts.
bool points_to_game_server(std::string_view text) {
  const std::string lower = http::ascii_lower(paths::trim_white_space(text));
  return lower.find(community::kGameServerHost) != std::string::npos ||
         lower.find(community::kGameServerAddress) != std::string::npos;
}

bool is_community_site(std::string_view text) {
  auto url = http::Url::parse(paths::trim_white_space(text));
  if (!url || url->host().empty()) return false;
  const std::string site = community_site_host();
  return url->host() == site || url->host() == "www." + site;
}

AuthConfig load_auth_config(const fs::path& data_dir) {
  const fs::path path = data_dir / kFileName;
  const AuthConfig defaults = default_auth_config();
  AuthConfig config = read_config_file(path).value_or(defaults);

  bool repaired = false;
  // Either address pointing there discards the whole file, fallback IP and proxy included.
  if (points_to_game_server(config.site_url) || points_to_game_server(config.yggdrasil_url)) {
    config = defaults;
    repaired = true;
  }
  if (!config.fallback_ip && is_community_site(config.site_url)) {
    config.fallback_ip = defaults.fallback_ip;
    repaired = true;
  }
  if (!config.proxy_site_url && is_community_site(config.site_url)) {
    config.proxy_site_url = defaults.proxy_site_url;
    repaired = true;
  }

  // Applied after the repairs, so environment values are not tested against the game server.
  apply_environment(config);
  strip_trailing_slashes(config.site_url);
  strip_trailing_slashes(config.yggdrasil_url);

  std::error_code ec;
  // With symlink_status a link counts as present even when dangling; a stat error other than
  // not-found also counts as present, so no write follows.
  const bool present = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  if (repaired || !present) {
    // The write happens only when the folder exists or can be made, and its failure is ignored;
    // the loaded config is returned either way.
    if (fsutil::ensure_dir(data_dir)) (void)fsutil::write_json_atomic(path, serialize_auth_config(config));
  }
  return config;
}

}  // namespace vexa::auth
