// Route probing against our own Yggdrasil server: the domain on 127.0.0.1, the fallback
// address 127.0.0.2 (HTTPS under the site's name and plain HTTP) and the proxy on 127.0.0.3.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "auth_config/endpoint.h"
#include "log/logger.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/fake_yggdrasil.h"

namespace vexa::auth {
namespace {

using namespace std::chrono_literals;
using test::FakeYggdrasil;
using Site = FakeYggdrasil::Site;

// Wires a FakeYggdrasil to an AuthEndpointCache through an HttpClient built from the fake's
// overrides, with a fake clock so cache ages are moved by hand. Members are initialized in
// declaration order, so ygg and logger exist before cache reads them.
class EndpointTest : public ::testing::Test {
 protected:
  explicit EndpointTest(std::unique_ptr<FakeYggdrasil> server = std::make_unique<FakeYggdrasil>())
      : ygg(std::move(server)) {}

  // All four addresses come from the fake server, so cases change one field of a copy.
  AuthConfig config() const {
    return AuthConfig{ygg->site_url(), ygg->yggdrasil_url(), ygg->fallback_ip(), ygg->proxy_site_url()};
  }
  // Without force, the cache may answer from its stored route while that route is young enough;
  // force probes anew.
  AuthEndpointStatus resolve(bool force = false) { return resolve_auth_endpoint(cache, config(), force); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    // Each entry is flattened to "level scope message" so whole logs can be compared as string
    // lists.
    for (const auto& e : logger->recent_log_entries()) out.push_back(e.level + " " + e.scope + " " + e.message);
    return out;
  }
  // The count of requests the fake reports for requests_to(""), used as the number of probes the
  // cache has sent.
  std::size_t probes() const { return ygg->requests_to("").size(); }

  std::unique_ptr<FakeYggdrasil> ygg;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  test::FakeClock clock;
  AuthEndpointCache cache{std::make_shared<const http::HttpClient>(ygg->overrides()), logger, clock};
};

TEST_F(EndpointTest, AWorkingDomainIsKeptForFiveMinutesForItsSiteAddress) {
  auto status = resolve();
  EXPECT_EQ(serialize_endpoint_status(status).dump(),
            nlohmann::ordered_json({{"mode", "domain"},
                                    {"activeSiteUrl", ygg->site_url()},
                                    {"activeYggdrasilUrl", ygg->yggdrasil_url()},
                                    {"primarySiteUrl", ygg->site_url()},
                                    {"fallbackIp", "127.0.0.2"},
                                    {"proxySiteUrl", ygg->proxy_site_url()},
                                    {"lastError", nullptr},
                                    {"lastErrorKind", nullptr},
                                    {"trustStoreFile", nullptr}})
                .dump());
  // In domain mode the status hands out the cache's shared client rather than a route-specific
  // one.
  EXPECT_EQ(status.client, cache.client());
  EXPECT_EQ(probes(), 1u);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"info auth Сервер авторизации доступен по домену: " + ygg->site_url()});

  // At 299s the route is still fresh. The forced probe at 299s restarts the five-minute window, so
  // only 300s later, at 599s, does a plain resolve probe again, making three.
  clock.advance(299s);
  EXPECT_EQ(resolve().mode, AuthEndpointMode::domain);
  EXPECT_EQ(probes(), 1u);
  resolve(true);
  EXPECT_EQ(probes(), 2u);
  clock.advance(300s);
  resolve();
  EXPECT_EQ(probes(), 3u);
  // Another site address makes the stored route stale at once.
  auto other = config();
  other.site_url += "/other";
  // A changed site address triggers a fourth probe at once, and the status reports the new primary
  // site.
  EXPECT_EQ(resolve_auth_endpoint(cache, other, false).primary_site_url, other.site_url);
  EXPECT_EQ(probes(), 4u);
  EXPECT_EQ(log_lines().size(), 1u);  // the route never changed
}

// Maps an absent error to "(none)" so failed comparisons print readable text.
std::string shown(const std::optional<std::string>& text) { return text.value_or("(none)"); }

TEST_F(EndpointTest, RoutesFallBackInTheirOrder) {
  ygg->set(Site::domain, FakeYggdrasil::refuse());
  auto tls = resolve();
  EXPECT_EQ(tls.mode, AuthEndpointMode::direct_ip_tls);
  EXPECT_EQ(tls.active_site_url, "http://127.0.0.2");
  EXPECT_EQ(tls.active_yggdrasil_url, "http://127.0.0.2/api/yggdrasil");
  EXPECT_EQ(tls.request_site_url, ygg->site_url());
  EXPECT_EQ(tls.request_yggdrasil_url, ygg->yggdrasil_url());
  ASSERT_TRUE(tls.last_error);
  EXPECT_NE(tls.last_error->find("сервер отклонил подключение"), std::string::npos) << *tls.last_error;
  EXPECT_NE(tls.client, cache.client());
  // The route's own client reaches the fallback address under the site's name.
  ygg->forget_requests();
  // The route's client sent to the site's Yggdrasil address lands on the fallback TLS site, which
  // shows the name is pinned to the fallback address.
  EXPECT_TRUE(check_yggdrasil_api(*tls.client, ygg->yggdrasil_url()));
  ASSERT_EQ(ygg->requests().size(), 1u);
  EXPECT_EQ(ygg->requests()[0].site, Site::fallback_tls);

  ygg->set(Site::fallback_tls, FakeYggdrasil::answer(502, "<html>bad gateway</html>"));
  // A 502 from the fallback moves the route to the proxy, which uses the shared client again;
  // last_error still holds only the domain's failure.
  auto proxy = resolve(true);
  EXPECT_EQ(proxy.mode, AuthEndpointMode::cloudflare_proxy);
  EXPECT_EQ(proxy.active_site_url, ygg->proxy_site_url());
  EXPECT_EQ(proxy.request_yggdrasil_url, ygg->proxy_site_url() + "/api/yggdrasil");
  EXPECT_EQ(shown(proxy.last_error), shown(tls.last_error));  // the domain's error alone
  EXPECT_EQ(proxy.client, cache.client());

  ygg->set(Site::proxy, FakeYggdrasil::answer(200, "<html>challenge</html>"));
  // A 200 answer with HTML is not taken as the API, so the plain-HTTP fallback is next.
  auto plain = resolve(true);
  EXPECT_EQ(plain.mode, AuthEndpointMode::direct_ip_http);
  EXPECT_EQ(plain.request_yggdrasil_url, "http://127.0.0.2/api/yggdrasil");

  ygg->set(Site::fallback_http, FakeYggdrasil::answer(404));
  // When all four routes fail, the mode reports the domain with the primary site active.
  // last_error lists each route's failure in try order, separated by "; ".
  auto none = resolve(true);
  EXPECT_EQ(none.mode, AuthEndpointMode::domain);
  EXPECT_EQ(none.active_site_url, ygg->site_url());
  EXPECT_EQ(shown(none.last_error),
            "Сервер авторизации недоступен (домен: " + shown(tls.last_error) +
                "; IP TLS: HTTP 502 Bad Gateway; Cloudflare: ответ не является Yggdrasil API; IP HTTP: HTTP 404 Not "
                "Found)");

  const std::string site = ygg->site_url();
  auto lines = log_lines();
  // One warning per change of route, plus one for the total failure.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "warn auth Домен " + site + " недоступен — используется HTTPS через прямой IP 127.0.0.2",
                "warn auth Домен " + site + " недоступен — используется Cloudflare-зеркало " + ygg->proxy_site_url(),
                "warn auth Домен " + site + " недоступен — используется прямой HTTP http://127.0.0.2",
                "warn auth " + shown(none.last_error),
            }));

  // A total failure is kept for 15 seconds only.
  const auto before = probes();
  // At 14s the failure is still cached and no probe is sent; at 15s a new probe runs and finds the
  // domain serving again.
  clock.advance(14s);
  resolve();
  EXPECT_EQ(probes(), before);
  clock.advance(1s);
  ygg->set(Site::domain, FakeYggdrasil::serve());
  EXPECT_EQ(resolve().mode, AuthEndpointMode::domain);
  // From "all failed" back to a working domain: the same mode, no line.
  EXPECT_EQ(log_lines().size(), 4u);
}

TEST_F(EndpointTest, DirectTlsWinsOverAWorkingProxyAndAStalledDomainTimesOut) {
  ygg->set(Site::domain, FakeYggdrasil::stall());
  const auto started = std::chrono::steady_clock::now();
  // Timing is measured with the real steady clock, since the stall is real: from 2900ms up to just
  // under 9s bounds how long the domain's probe waits before giving up.
  auto status = resolve();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status.mode, AuthEndpointMode::direct_ip_tls);
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 9s);
  // Both fallbacks were asked; the TLS route wins even though the proxy answered.
  bool proxy_asked = false;
  // Every recorded request is scanned, because the proxy's request shows it was asked even though
  // the TLS route won.
  for (const auto& r : ygg->requests()) proxy_asked = proxy_asked || r.site == Site::proxy;
  EXPECT_TRUE(proxy_asked);
  // The domain is set back to serving before the fixture is torn down.
  ygg->set(Site::domain, FakeYggdrasil::serve());
}

TEST_F(EndpointTest, ADomainThatIsNotTheApiFails) {
  // A 200 JSON body with only this key does not pass as the API. Because a later route works,
  // last_error is the bare reason without the summary wrapper.
  ygg->set(Site::domain, FakeYggdrasil::answer(200, R"({"signaturePublicKey":"x"})"));
  auto status = resolve();
  EXPECT_EQ(status.mode, AuthEndpointMode::direct_ip_tls);
  EXPECT_EQ(status.last_error, "ответ не является Yggdrasil API");
}

TEST_F(EndpointTest, RoutesThatCannotBeTriedAreSkippedWithoutANote) {
  // Only the fallback TLS site is left able to answer, so each route that is tried adds a failure
  // note to the summary.
  ygg->set(Site::domain, FakeYggdrasil::refuse());
  ygg->set(Site::proxy, FakeYggdrasil::refuse());
  ygg->set(Site::fallback_http, FakeYggdrasil::refuse());

  struct Case {
    const char* name;
    AuthConfig config;
    std::optional<std::string> fallback;
    std::optional<std::string> proxy;
    std::vector<std::string> notes;  // after the domain's
  };
  const std::string refused = "Couldn't connect";
  AuthConfig http_site = config();
  http_site.site_url = "http://" + http_site.site_url.substr(8);
  AuthConfig named_fallback = config();
  // A host name as fallback and an ftp proxy are both dropped, so the status reports neither.
  named_fallback.fallback_ip = "fallback.vexacraft.example";
  named_fallback.proxy_site_url = "ftp://mirror.example";
  AuthConfig local = config();
  // A local site tries the domain alone and reports no fallback or proxy.
  local.site_url = "https://localhost:1";
  // Addresses reserved for documentation, such as a build's neutral default, reach nobody.
  auto documentation = [&](const char* ip) {
    AuthConfig c = config();
    c.fallback_ip = ip;
    return c;
  };
  const std::vector<Case> cases = {
      {"a plain-HTTP site: no HTTPS route to the address",
       http_site,
       "127.0.0.2",
       ygg->proxy_site_url(),
       {"Cloudflare: ", "IP HTTP: "}},
      {"a host name as fallback and a proxy of another scheme", named_fallback, std::nullopt, std::nullopt, {}},
      {"a local site: only the domain", local, std::nullopt, std::nullopt, {}},
      {"a documentation address (TEST-NET-3)",
       documentation("203.0.113.10"),
       std::nullopt,
       ygg->proxy_site_url(),
       {"Cloudflare: "}},
      {"a documentation address (TEST-NET-1)",
       documentation(" 192.0.2.1 "),
       std::nullopt,
       ygg->proxy_site_url(),
       {"Cloudflare: "}},
      {"a documentation address (TEST-NET-2)",
       documentation("198.51.100.255"),
       std::nullopt,
       ygg->proxy_site_url(),
       {"Cloudflare: "}},
      {"a documentation address (IPv6)",
       documentation("2001:db8::10"),
       std::nullopt,
       ygg->proxy_site_url(),
       {"Cloudflare: "}},
      {"next to a documentation range",
       documentation("203.0.114.10"),
       "203.0.114.10",
       ygg->proxy_site_url(),
       {"IP TLS: ", "Cloudflare: ", "IP HTTP: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = resolve_auth_endpoint(cache, c.config, true);
    EXPECT_EQ(status.mode, AuthEndpointMode::domain);
    EXPECT_EQ(status.fallback_ip, c.fallback);
    EXPECT_EQ(status.proxy_site_url, c.proxy);
    ASSERT_TRUE(status.last_error);
    const std::string& summary = *status.last_error;
    EXPECT_TRUE(summary.starts_with("Сервер авторизации недоступен (домен: ")) << summary;
    // Each note is searched from where the previous one was found, so the notes must appear in the
    // listed order.
    std::size_t at = 0;
    for (const auto& note : c.notes) {
      at = summary.find("; " + note, at);
      EXPECT_NE(at, std::string::npos) << note << " in " << summary;
    }
    // The count of ';' separators equals the notes, which shows no skipped route added a note of
    // its own.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), ';'), static_cast<long>(c.notes.size())) << summary;
  }
}

TEST(EndpointRules, LocalHostsAndTheStatusText) {
  for (const char* local : {"http://localhost:8080/x", " https://LOCALHOST ", "http://127.0.0.1", "http://[::1]:80"}) {
    EXPECT_TRUE(is_local_host(local)) << local;
  }
  for (const char* other : {"http://127.0.0.2", "https://vexacraft.example", "localhost", "", "http://"}) {
    EXPECT_FALSE(is_local_host(other)) << other;
  }
  EXPECT_EQ(endpoint_mode_text(AuthEndpointMode::cloudflare_proxy), "cloudflare-proxy");
  EXPECT_EQ(endpoint_mode_text(AuthEndpointMode::direct_ip_tls), "direct-ip-tls");
}

// Beside the fake network, whose catch-all route sends every other host there, the
// pinned route still reaches the fallback address.
class EndpointBesideNetworkTest : public ::testing::Test {
 protected:
  // The fake server registers on this network, whose catch-all route handles every other host.
  test::FakeNetwork net;
  test::FakeYggdrasil ygg{net};
  test::FakeClock clock;
  AuthEndpointCache cache{std::make_shared<const http::HttpClient>(ygg.overrides()),
                          std::make_shared<Logger>(RedactionSources{}), clock};
};

TEST_F(EndpointBesideNetworkTest, PinnedRouteIsNotCaughtByTheCatchAll) {
  ygg.set(Site::domain, FakeYggdrasil::refuse());
  auto status = resolve_auth_endpoint(
      cache, AuthConfig{ygg.site_url(), ygg.yggdrasil_url(), ygg.fallback_ip(), std::nullopt}, false);
  // The fallback TLS route is chosen although the network's catch-all would take any host without
  // a pinned route.
  EXPECT_EQ(status.mode, AuthEndpointMode::direct_ip_tls);
  net.serve("https://github.com/x", "y");
  // The shared client still reaches another host through the catch-all, so the pinning stays with
  // the route's own client.
  auto other = cache.client()->send(http::HttpRequest{"GET", "https://github.com/x", {}, std::nullopt, 5s}, {});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status(), 200);
}

}  // namespace
}  // namespace vexa::auth
