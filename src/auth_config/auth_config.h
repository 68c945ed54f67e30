#pragma once
// Where the community's authentication server is: "auth_config.json" in the data folder,
// with built-in defaults, repairs of two known kinds of bad content and four
// environment overrides. Nothing is kept in memory: every operation loads it afresh.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/strict.h"

namespace vexa::auth {

struct AuthConfig {
  std::string site_url;       // without a trailing "/"
  std::string yggdrasil_url;  // without a trailing "/"
  std::optional<std::string> fallback_ip;
  std::optional<std::string> proxy_site_url;

  static json::ReadResult<AuthConfig> read_json(const json::Value& v);
  bool operator==(const AuthConfig&) const = default;
};

// {siteUrl, yggdrasilUrl, fallbackIp, proxySiteUrl}, absent values as null.
nlohmann::ordered_json serialize_auth_config(const AuthConfig& config);

// The built-in configuration: the community's addresses.
AuthConfig default_auth_config();

// The file's configuration (else the defaults), repaired, with the environment's
// overrides applied. Writes the file back when it was missing or had to be repaired;
// a failure to write is dropped. Never fails.
AuthConfig load_auth_config(const std::filesystem::path& data_dir);

// True when the text (trimmed, any letter case) mentions the game server's host name or
// its address anywhere.
bool points_to_game_server(std::string_view text);
// True when the text is an address whose host is the community site's, with or
// without "www.".
bool is_community_site(std::string_view text);

}  // namespace vexa::auth
