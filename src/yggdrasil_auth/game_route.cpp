#include "yggdrasil_auth/game_route.h"

#include <fmt/format.h>

#include "http/curl_lib.h"
#include "http/url.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa::auth {

namespace {

// The host as `url` spells it: the game's Java looks names up as they are written,
// while the parsed form is in lower case. The parsed host where the text does not show
// it plainly.
std::string spelled_host(std::string_view url) {
  auto parsed = http::Url::parse(url);
  if (!parsed) return {};
  const std::string& host = parsed->host();
  const std::string text = http::clean_url_text(url);
  auto start = text.find("://");
  if (start == std::string::npos) return host;
  start += 3;
  std::string_view authority = std::string_view(text).substr(start, text.find_first_of("/?#", start) - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The written host can be shorter than the parsed one (127.1 is written out as 127.0.0.1).
  if (authority.size() < host.size()) return host;
  const std::string_view written = authority.substr(0, host.size());
  const bool whole = authority.size() == host.size() || authority[host.size()] == ':';
  return whole && http::iequals_ascii(written, host) ? std::string(written) : host;
}

UserError plain_http_only(const AuthEndpointStatus& status) {
  return with_hint(user_error(ErrorCode::offline, "Небезопасное подключение к серверу авторизации",
                              fmt::format("Сервер авторизации сейчас отвечает только по незащищённому HTTP ({}), "
                                          "а токен доступа передаётся только по HTTPS. Игра не запущена.",
                                          status.active_site_url)),
                   "Проверьте подключение к интернету или попробуйте позже.");
}

// The pack's Java is the one its Minecraft runs on: advice to change it could not be
// followed, so the advice is about the route.
UserError fallback_beyond_java(const AuthEndpointStatus& status, std::uint32_t java_major) {
  return with_hint(
      user_error(ErrorCode::offline, "Сервер авторизации доступен только по резервному адресу",
                 fmt::format("Сервер авторизации {} сейчас доступен только через резервный адрес {}, а Java {}, на "
                             "которой запускается эта сборка, не может им воспользоваться. Игра не запущена.",
                             status.primary_site_url, status.fallback_ip.value_or(""), java_major)),
      "Попробуйте позже, когда домен снова станет доступен, или подключитесь через другую сеть.");
}

}  // namespace

Result<GameAuthRoute> game_auth_route(const AuthEndpointStatus& status, std::uint32_t java_major) {
  // Without libcurl no address can be read: an unread address is not a plain-HTTP one.
  if (const auto& loaded = http::curl::load(); !loaded) return fail(loaded.error());
  GameAuthRoute route{.yggdrasil_url = status.request_yggdrasil_url};
  if (!is_secure_auth_address(route.yggdrasil_url)) {
    if (trust_store_unreadable(status))
      return fail(trust_store_error(status, "Игра не запущена", "токен доступа", "запустите игру снова"));
    return fail(plain_http_only(status));
  }
  if (status.mode != AuthEndpointMode::direct_ip_tls) return route;

  if (java_major < kHostsFileJavaMajor) return fail(fallback_beyond_java(status, java_major));
  // The launcher's own client pins the site's name alone; the game gets the same, spelt
  // as the agent's address spells it when that is the site's name.
  const std::string site = spelled_host(status.request_site_url);
  const std::string api = spelled_host(route.yggdrasil_url);
  const bool same = http::iequals_ascii(api, site);
  if (status.fallback_ip) route.pinned.push_back({same ? api : site, *status.fallback_ip});
  if (!same) route.looked_up.push_back(api);
  return route;
}

}  // namespace vexa::auth
