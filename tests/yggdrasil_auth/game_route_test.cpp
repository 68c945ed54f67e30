// The game's way to the authentication server, route by route and by Java version.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "yggdrasil_auth/game_route.h"

namespace vexa::platform {
// Failures name the entry, not its bytes.
void PrintTo(const HostAddress& entry, std::ostream* out) { *out << entry.address << ' ' << entry.host; }
}  // namespace vexa::platform

namespace vexa::auth {
namespace {

// The site and API addresses every case starts from unless a case passes its own.
const std::string kSite = "https://vexacraft.example";
const std::string kApi = kSite + "/api/yggdrasil";

// A status as resolve_auth_endpoint builds it for `mode`.
AuthEndpointStatus status(AuthEndpointMode mode, std::string site = kSite, std::string api = kApi) {
  // The fallback address and the requested addresses are the same in every mode. Only the active
  // addresses, and in some modes the requested ones, differ by mode.
  AuthEndpointStatus s;
  s.mode = mode;
  s.primary_site_url = site;
  s.fallback_ip = "203.0.113.10";
  s.request_site_url = site;
  s.request_yggdrasil_url = api;
  switch (mode) {
    // In direct_ip_tls mode the active addresses are plain HTTP on the fallback IP, while the
    // requested addresses keep the site's names.
    case AuthEndpointMode::domain:
      s.active_site_url = site;
      s.active_yggdrasil_url = api;
      break;
    case AuthEndpointMode::direct_ip_tls:
      s.active_site_url = "http://203.0.113.10";
      s.active_yggdrasil_url = "http://203.0.113.10/api/yggdrasil";
      break;
    case AuthEndpointMode::cloudflare_proxy:
      // The chained assignment sets both the requested and the active address to the proxy.
      s.active_site_url = s.request_site_url = "https://proxy.vexacraft.example";
      s.active_yggdrasil_url = s.request_yggdrasil_url = "https://proxy.vexacraft.example/api/yggdrasil";
      break;
    case AuthEndpointMode::direct_ip_http:
      s.active_site_url = s.request_site_url = "http://203.0.113.10";
      s.active_yggdrasil_url = s.request_yggdrasil_url = "http://203.0.113.10/api/yggdrasil";
      break;
  }
  return s;
}

TEST(GameAuthRoute, TheGameGetsAnHttpsAddressOrNothing) {
  using platform::HostAddress;
  using Hosts = std::vector<HostAddress>;
  using Names = std::vector<std::string>;
  // `pinned` lists the names tied to a fixed address for the game. `looked_up` lists the names
  // that are resolved on their own.
  struct Case {
    const char* what;
    AuthEndpointStatus status;
    std::uint32_t java;
    std::string url;  // empty: refused
    Hosts pinned;
    Names looked_up;
  };
  // Read together, the cases show these rules. Domain and proxy routes pass through with no pins.
  // The fallback over TLS pins the site's host to the fallback IP for Java 9 and 17 and is refused
  // for Java 8. Plain HTTP is refused unless it points at this machine, which works even on Java
  // 8.
  const std::vector<Case> cases = {
      {"domain", status(AuthEndpointMode::domain), 8, kApi, {}, {}},
      {"proxy", status(AuthEndpointMode::cloudflare_proxy), 8, "https://proxy.vexacraft.example/api/yggdrasil", {}, {}},
      {"fallback under the site's name, Java 17",
       status(AuthEndpointMode::direct_ip_tls),
       17,
       kApi,
       Hosts{{"vexacraft.example", "203.0.113.10"}},
       {}},
      {"fallback under the site's name, Java 9",
       status(AuthEndpointMode::direct_ip_tls),
       9,
       kApi,
       Hosts{{"vexacraft.example", "203.0.113.10"}},
       {}},
      {"the API on a host of its own", status(AuthEndpointMode::direct_ip_tls, kSite, "https://auth.example.org/api"),
       17, "https://auth.example.org/api", Hosts{{"vexacraft.example", "203.0.113.10"}}, Names{"auth.example.org"}},
      // The game's Java looks the name up as the agent's address spells it; the site's
      // name in another letter case is the same name and is not looked up besides.
      {"the agent's address spelt with capitals",
       status(AuthEndpointMode::direct_ip_tls, "https://vexacraft.example",
              "https://VexaCraft.Example:443/api/yggdrasil"),
       17,
       "https://VexaCraft.Example:443/api/yggdrasil",
       Hosts{{"VexaCraft.Example", "203.0.113.10"}},
       {}},
      {"the site spelt with capitals",
       status(AuthEndpointMode::direct_ip_tls, "https://VEXACRAFT.example/", "https://vexacraft.example/api"),
       17,
       "https://vexacraft.example/api",
       Hosts{{"vexacraft.example", "203.0.113.10"}},
       {}},
      {"the API on a host of its own, spelt with capitals",
       status(AuthEndpointMode::direct_ip_tls, "https://VexaCraft.example", "https://Auth.Example.org/api"), 17,
       "https://Auth.Example.org/api", Hosts{{"VexaCraft.example", "203.0.113.10"}}, Names{"Auth.Example.org"}},
      // libcurl writes 127.1 as 127.0.0.1: the written address is shorter than the host it
      // names, and the game gets the host as libcurl writes it.
      {"the site written shorter than its host",
       status(AuthEndpointMode::direct_ip_tls, "https://127.1/", "https://127.1/api/yggdrasil"),
       17,
       "https://127.1/api/yggdrasil",
       Hosts{{"127.0.0.1", "203.0.113.10"}},
       {}},
      {"fallback under the site's name, Java 8", status(AuthEndpointMode::direct_ip_tls), 8, "", {}, {}},
      {"plain HTTP to the fallback address", status(AuthEndpointMode::direct_ip_http), 17, "", {}, {}},
      {"a configured plain-HTTP address",
       status(AuthEndpointMode::domain, "http://vexacraft.example", "http://vexacraft.example/api/yggdrasil"),
       17,
       "",
       {},
       {}},
      {"a plain-HTTP proxy",
       [] {
         auto s = status(AuthEndpointMode::cloudflare_proxy);
         s.request_yggdrasil_url = "http://proxy.vexacraft.example/api/yggdrasil";
         return s;
       }(),
       17,
       "",
       {},
       {}},
      {"plain HTTP on this machine",
       status(AuthEndpointMode::domain, "http://127.0.0.1:8080", "http://127.0.0.1:8080/api/yggdrasil"),
       8,
       "http://127.0.0.1:8080/api/yggdrasil",
       {},
       {}},
  };
  // SCOPED_TRACE adds the case's label to any failure. A refused case only checks that the route
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto route = game_auth_route(c.status, c.java);
    if (c.url.empty()) {
      EXPECT_FALSE(route);
      continue;
    }
    // ASSERT stops the loop at the first unexpected refusal, with the reason in the output.
    ASSERT_TRUE(route) << route.error().text();
    EXPECT_EQ(route->yggdrasil_url, c.url);
    EXPECT_EQ(route->pinned, c.pinned);
    EXPECT_EQ(route->looked_up, c.looked_up);
  }
}

TEST(GameAuthRoute, RefusalsSayWhyInRussian) {
  // Java 17 is still refused here, so a plain-HTTP refusal does not depend on the Java version.
  // The message quotes the active address.
  auto http = game_auth_route(status(AuthEndpointMode::direct_ip_http), 17);
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error().code, ErrorCode::offline);
  EXPECT_EQ(http.error().title, "Небезопасное подключение к серверу авторизации");
  EXPECT_EQ(http.error().message,
            "Сервер авторизации сейчас отвечает только по незащищённому HTTP (http://203.0.113.10), а токен доступа "
            "передаётся только по HTTPS. Игра не запущена.");
  EXPECT_EQ(http.error().hint, "Проверьте подключение к интернету или попробуйте позже.");

  // A pack on Java 8 runs on nothing newer: the error tells what stands in the way and
  // asks for nothing the player cannot do.
  auto old_java = game_auth_route(status(AuthEndpointMode::direct_ip_tls), 8);
  ASSERT_FALSE(old_java);
  EXPECT_EQ(old_java.error().code, ErrorCode::offline);
  EXPECT_EQ(old_java.error().title, "Сервер авторизации доступен только по резервному адресу");
  EXPECT_EQ(old_java.error().message,
            "Сервер авторизации https://vexacraft.example сейчас доступен только через резервный адрес 203.0.113.10, "
            "а Java 8, на которой запускается эта сборка, не может им воспользоваться. Игра не запущена.");
  EXPECT_EQ(old_java.error().hint,
            "Попробуйте позже, когда домен снова станет доступен, или подключитесь через другую сеть.");
}

}  // namespace
}  // namespace vexa::auth
