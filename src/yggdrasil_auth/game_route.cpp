#include "yggdrasil_auth/game_route.h"

#include <fmt/format.h>

#include "http/url.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa::auth {

namespace {

std::string host_of(std::string_view url) {
  auto parsed = http::Url::parse(url);
  return parsed ? parsed->host() : std::string();
}

UserError plain_http_only(const AuthEndpointStatus& status) {
  return with_hint(user_error(ErrorCode::offline, "Небезопасное подключение к серверу авторизации",
                              fmt::format("Сервер авторизации сейчас отвечает только по незащищённому HTTP ({}), "
                                          "а токен доступа передаётся только по HTTPS. Игра не запущена.",
                                          status.active_site_url)),
                   "Проверьте подключение к интернету или попробуйте позже.");
}

UserError fallback_needs_newer_java(const AuthEndpointStatus& status, std::uint32_t java_major) {
  return with_hint(user_error(ErrorCode::java, "Нужна Java 9 или новее",
                              fmt::format("Сервер авторизации {} сейчас доступен только через резервный адрес {}. "
                                          "Java {} не может обратиться к нему по HTTPS, а по незащищённому HTTP "
                                          "токен доступа не передаётся. Игра не запущена.",
                                          status.primary_site_url, status.fallback_ip.value_or(""), java_major)),
                   "Попробуйте позже, когда домен снова станет доступен, или подключитесь через другую сеть.");
}

}  // namespace

Result<GameAuthRoute> game_auth_route(const AuthEndpointStatus& status, std::uint32_t java_major) {
  GameAuthRoute route{.yggdrasil_url = status.request_yggdrasil_url};
  if (!is_secure_auth_address(route.yggdrasil_url)) return fail(plain_http_only(status));
  if (status.mode != AuthEndpointMode::direct_ip_tls) return route;

  if (java_major < kHostsFileJavaMajor) return fail(fallback_needs_newer_java(status, java_major));
  // The launcher's own client pins the site's name alone; the game gets the same.
  const std::string site = host_of(status.request_site_url);
  if (status.fallback_ip) route.pinned.push_back({site, *status.fallback_ip});
  if (const std::string api = host_of(route.yggdrasil_url); api != site) route.looked_up.push_back(api);
  return route;
}

}  // namespace vexa::auth
