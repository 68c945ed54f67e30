// The account and route commands through the real test host, against our own Yggdrasil
// server on three loopback addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/host_calls.h"
#include "shell/test_host.h"
#include "support/env_var.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::test::EnvVar;
using vexa::test::EventStream;
using vexa::test::FakeYggdrasil;
using vexa::test::TestHost;
using Site = FakeYggdrasil::Site;

// The AUTH_YGGDRASIL_URL entry comes first, then every variable the fake server supplies. Each
// EnvVar is held by pointer so the returned vector keeps them alive for the fixture's lifetime.
std::vector<std::unique_ptr<EnvVar>> point_at(const FakeYggdrasil& ygg) {
  std::vector<std::unique_ptr<EnvVar>> vars;
  vars.push_back(std::make_unique<EnvVar>("AUTH_YGGDRASIL_URL", nullptr));
  for (const auto& [name, value] : ygg.environment())
    vars.push_back(std::make_unique<EnvVar>(name.c_str(), value.c_str()));
  return vars;
}

class AuthCommands : public ::testing::Test {
 protected:
  // Every user follows one pattern, so tests can derive password, uuid and profile name from the
  // login alone.
  AuthCommands() {
    for (const auto& login : {"alex", "bob", "carol", "dave"}) {
      ygg.add_user({login, std::string("Pa55-") + login, std::string("id-") + login, std::string("Player_") + login});
    }
  }

  // Refusals also come back with HTTP status 200 and ok false in the body, so status is checked on
  // every call. Each body is kept in answers for the closing secret search. A failed host call
  // gives a null json.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    auto r = host.invoke(json{{"cmd", cmd}, {"args", args}}.dump());
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->status, 200) << r->body;
    answers.push_back(r->body);
    return json::parse(r->body);
  }
  // Fails the test unless ok is true, then unwraps value.
  json value(const std::string& cmd, const json& args = json::object()) {
    auto reply = invoke(cmd, args);
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    return reply["value"];
  }
  fs::path data() const { return host.data() / "VexaLauncher"; }
  json sessions_file() const { return json::parse(vexa::test::read_file(data() / "auth_sessions.json")); }
  std::string log_file() const { return vexa::test::read_file(data() / "logs" / "launcher.log"); }

  // Members are built in declaration order: the fake server first, then the environment that
  // points at it, and only then the host. Reordering them would start the host before its
  // variables exist.
  FakeYggdrasil ygg;
  std::vector<std::unique_ptr<EnvVar>> env = point_at(ygg);
  TestHost host{ygg.host_args()};
  std::vector<std::string> answers;
};

TEST_F(AuthCommands, AccountsAreSignedInSwitchedCheckedAndSignedOutWithoutLeakingSecrets) {
  EventStream events(host);

  // The login arrives with spaces around it and must still match alex. Tokens are blanked in every
  // answer.
  auto first = value("auth_login", {{"login", " alex "}, {"password", "Pa55-alex"}});
  EXPECT_EQ(first["accounts"][0]["username"], "Player_alex");
  EXPECT_EQ(first["accounts"][0]["accessToken"], "");
  EXPECT_EQ(first["accounts"][0]["clientToken"], "");
  value("auth_login", {{"login", "bob"}, {"password", "Pa55-bob"}});
  auto third = value("auth_login", {{"login", "carol"}, {"password", "Pa55-carol"}});
  EXPECT_EQ(third["activeUuid"], "id-carol");
  EXPECT_EQ(third["maxAccounts"], 3);

  // The limit of three stops dave after the server has already issued him a token. That last
  // issued token is the one sent to invalidate.
  auto fourth = invoke("auth_login", {{"login", "dave"}, {"password", "Pa55-dave"}});
  EXPECT_EQ(fourth, json::parse(R"x({"ok":false,"error":{"code":"no-profile","title":"Достигнут лимит аккаунтов (3)",)x"
                                R"x("message":"Удалите один из сохранённых аккаунтов, чтобы добавить новый."}})x"));
  ASSERT_EQ(ygg.requests_to("/authserver/invalidate").size(), 1u);
  EXPECT_EQ(json::parse(ygg.requests_to("/authserver/invalidate")[0].body)["accessToken"], ygg.issued_tokens().back());

  // The active session is the last account signed in.
  EXPECT_EQ(value("auth_get_session")["uuid"], "id-carol");
  auto switched = value("auth_switch_account", {{"uuid", "id-alex"}});
  EXPECT_EQ(switched["state"]["activeUuid"], "id-alex");
  EXPECT_EQ(switched["needsRelogin"], false);
  EXPECT_EQ(switched["reloginUsername"], nullptr);

  // The stored token expired: validate is refused, refresh gives a new one.
  const std::string old_token = sessions_file()["accounts"][0]["accessToken"];
  ygg.expire(old_token);
  ygg.forget_requests();
  // Expected flow: one validate that is refused, then one refresh whose new token is written to
  // the file.
  auto refreshed = value("auth_validate_or_refresh");
  EXPECT_EQ(refreshed["accounts"][0]["expired"], false);
  EXPECT_EQ(ygg.requests_to("/authserver/validate").size(), 1u);
  EXPECT_EQ(ygg.requests_to("/authserver/refresh").size(), 1u);
  const std::string new_token = sessions_file()["accounts"][0]["accessToken"];
  EXPECT_NE(new_token, old_token);
  EXPECT_EQ(new_token, ygg.issued_tokens().back());

  // A server in trouble is no verdict on the session.
  ygg.queue("/authserver/validate", {503, "<html>maintenance</html>"});
  // The 503 neither marks the account expired nor triggers a refresh; the refresh count is still
  // the earlier 1 and the stored token is unchanged.
  auto kept = value("auth_validate_or_refresh");
  EXPECT_EQ(kept["accounts"][0]["expired"], false);
  EXPECT_EQ(ygg.requests_to("/authserver/refresh").size(), 1u);
  EXPECT_EQ(sessions_file()["accounts"][0]["accessToken"], new_token);

  ygg.forget_requests();
  // Signing out removes the active alex, so bob becomes active and two accounts remain. Only
  // alex's current token is invalidated.
  auto out = value("auth_logout");
  EXPECT_EQ(out["activeUuid"], "id-bob");
  EXPECT_EQ(out["accounts"].size(), 2u);
  ASSERT_EQ(ygg.requests_to("/authserver/invalidate").size(), 1u);
  EXPECT_EQ(json::parse(ygg.requests_to("/authserver/invalidate")[0].body)["accessToken"], new_token);

  struct stat st {};
  ASSERT_EQ(::stat((data() / "auth_sessions.json").c_str(), &st), 0);
  // The sessions file must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A route change for the log to hold a line of the accounts' own scope.
  ygg.set(Site::domain, FakeYggdrasil::refuse());
  // With the domain refused, the probe moves to the direct-IP TLS route and logs the Домен line
  // checked below.
  EXPECT_EQ(value("auth_probe_endpoint")["mode"], "direct-ip-tls");

  // The end mark: a cancelled dialog leaves a note in the log, which the stream carries.
  host.invoke(R"({"cmd":"dialog_pick_java"})");
  // The cancel note is awaited so the stream holds everything logged before it when the lines are
  // copied.
  ASSERT_TRUE(events.wait_for([](const json& e) {
    return e["event"] == "logs:entry" &&
           e["payload"]["message"].get<std::string>().find("отменён") != std::string::npos;
  }));
  std::string stream;
  for (const auto& line : events.lines()) stream += line + "\n";

  // What was searched holds what it should: the route's log line, the events, the answers.
  const std::string log = log_file();
  EXPECT_NE(log.find("[auth] Домен"), std::string::npos) << log;
  EXPECT_NE(stream.find("\"logs:entry\""), std::string::npos);
  // Nine successful or refused calls above each added an answer.
  EXPECT_GE(answers.size(), 9u);
  // Secrets are every issued token, every password and each stored client token. None may appear
  // in the log file, the event stream or any answer.
  std::vector<std::string> secrets = ygg.issued_tokens();
  for (const auto& login : {"alex", "bob", "carol", "dave"}) secrets.push_back(std::string("Pa55-") + login);
  const json sessions = sessions_file();  // a range-for over a part of a temporary would outlive the temporary
  for (const auto& account : sessions["accounts"]) secrets.push_back(account["clientToken"]);
  for (const auto& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(stream.find(secret), std::string::npos) << secret;
    for (const auto& answer : answers) EXPECT_EQ(answer.find(secret), std::string::npos) << secret << " in " << answer;
  }
}

TEST_F(AuthCommands, AnswersThatMakeNoAccountAreRefusedAndEndlessWordsCut) {
  // A well-formed answer with an empty access token must be refused rather than stored.
  ygg.queue("/authserver/authenticate",
            {200, R"({"accessToken":"","clientToken":"c","selectedProfile":{"id":"id-x","name":"Xena"}})"});
  auto empty = invoke("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  EXPECT_EQ(empty, json::parse(R"({"ok":false,"error":{"code":"download-failed","title":"Некорректный ответ сервера",
    "message":"Ошибка разбора ответа авторизации: сервер не выдал токен доступа",
    "hint":"Повторите вход позже. Если ошибка не пройдёт, сообщите о ней администрации сайта."}})"));
  ygg.queue("/authserver/authenticate",
            {200, R"({"accessToken":"t","clientToken":"c","selectedProfile":{"id":"id-x","name":"Xe\u0007na"}})"});
  // A control character in the profile name is refused as well. Neither refusal leaves an account
  // or a sessions file behind.
  auto control = invoke("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  EXPECT_EQ(control["error"]["message"], "Ошибка разбора ответа авторизации: имя профиля содержит управляющие символы");
  EXPECT_EQ(value("auth_get_state")["accounts"], json::array());
  EXPECT_FALSE(fs::exists(data() / "auth_sessions.json"));

  // A 900 KiB errorMessage must be cut so the whole answer stays under 4096 bytes.
  ygg.queue("/authserver/authenticate", {403, json{{"errorMessage", std::string(900 * 1024, 'x')}}.dump()});
  auto endless = invoke("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  EXPECT_EQ(endless["error"]["title"], "Ошибка входа");
  EXPECT_LT(answers.back().size(), 4096u);
}

// The route's status as the account card reads it says what the last exchange found:
// red while nothing answers, and not red once a sign-in was answered again.
TEST_F(AuthCommands, TheRouteStatusFollowsTheLatestAnswer) {
  const std::vector<Site> sites = {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http};
  // With all four routes refused, sign-in fails as offline. The endpoint status stays on domain
  // mode with lastError set.
  for (auto site : sites) ygg.set(site, FakeYggdrasil::refuse());
  auto unreachable = invoke("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  EXPECT_EQ(unreachable["error"]["code"], "offline");
  EXPECT_EQ(unreachable["error"]["title"], "Сервер авторизации недоступен");
  EXPECT_EQ(unreachable["error"]["hint"], "Убедитесь, что есть подключение к интернету и сервер авторизации работает.");
  const json down = value("auth_get_endpoint_status");
  EXPECT_EQ(down["mode"], "domain");
  EXPECT_NE(down["lastError"], nullptr);

  for (auto site : sites) ygg.set(site, FakeYggdrasil::serve());
  // One answered sign-in clears lastError, and asking twice gives the same status.
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const json up = value("auth_get_endpoint_status");
  EXPECT_EQ(up["mode"], "domain");
  EXPECT_EQ(up["lastError"], nullptr);
  EXPECT_EQ(value("auth_get_endpoint_status"), up);

  // A page in place of the answer: told in Russian, with what to do.
  ygg.queue("/authserver/authenticate", {200, "<!DOCTYPE html><html><body>Portal</body></html>"});
  // An HTML body with status 200 is recognised as a page, not parsed as JSON, and gets its own
  // hint.
  auto page = invoke("auth_login", {{"login", "bob"}, {"password", "Pa55-bob"}});
  EXPECT_EQ(page, json::parse(R"({"ok":false,"error":{"code":"download-failed","title":"Некорректный ответ сервера",
    "message":"Ошибка разбора ответа авторизации: сервер прислал веб-страницу вместо ответа в формате JSON",
    "hint":"Похоже, вместо сервера авторизации ответил прокси, фильтр провайдера или страница входа в сеть Wi-Fi. Проверьте подключение и повторите вход."}})"));
}

TEST_F(AuthCommands, RoutesFallBackInOrderAndTheStatusIsCached) {
  // The config reports the site, the Yggdrasil path under it, the fixed fallback IP and the proxy
  // site.
  const std::string site = ygg.site_url();
  auto config = value("auth_get_config");
  EXPECT_EQ(config, json({{"siteUrl", site},
                          {"yggdrasilUrl", site + "/api/yggdrasil"},
                          {"fallbackIp", "127.0.0.2"},
                          {"proxySiteUrl", ygg.proxy_site_url()}}));

  auto domain = value("auth_get_endpoint_status");
  EXPECT_EQ(domain["mode"], "domain");
  EXPECT_EQ(domain["lastError"], nullptr);
  // The first status request made one request to the fake server; the count stays at 1 after the
  // domain falls, so the second answer came from the cache.
  EXPECT_EQ(ygg.requests_to("").size(), 1u);
  // Within its window the status is answered without a probe, even when the domain fell.
  ygg.set(Site::domain, FakeYggdrasil::refuse());
  EXPECT_EQ(value("auth_get_endpoint_status"), domain);
  EXPECT_EQ(ygg.requests_to("").size(), 1u);

  auto tls = value("auth_probe_endpoint");
  EXPECT_EQ(tls["mode"], "direct-ip-tls");
  EXPECT_EQ(tls["activeSiteUrl"], "http://127.0.0.2");
  EXPECT_EQ(tls["primarySiteUrl"], site);
  // Sign-in goes over the pinned route, under the site's name.
  ygg.forget_requests();
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  ASSERT_EQ(ygg.requests_to("/authserver/authenticate").size(), 1u);
  EXPECT_EQ(ygg.requests_to("/authserver/authenticate")[0].site, Site::fallback_tls);

  // With the IP route also refused, the next probe moves on to the proxy.
  ygg.set(Site::fallback_tls, FakeYggdrasil::refuse());
  auto proxy = value("auth_probe_endpoint");
  EXPECT_EQ(proxy["mode"], "cloudflare-proxy");
  EXPECT_EQ(proxy["activeSiteUrl"], ygg.proxy_site_url());
  // Both probes keep the domain's failure; the transport's text says how long it took.
  auto untimed = [](const json& text) {
    // Strips the timing phrase so the two probes' domain failures can be compared.
    return std::regex_replace(text.get<std::string>(), std::regex(R"( after \d+ ms)"), "");
  };
  EXPECT_EQ(untimed(proxy["lastError"]), untimed(tls["lastError"]));

  ygg.set(Site::proxy, FakeYggdrasil::refuse());
  ygg.set(Site::fallback_http, FakeYggdrasil::refuse());
  // When every route fails, the mode falls back to domain and the summary starts with the domain's
  // failure, then names each route tried.
  auto none = value("auth_probe_endpoint");
  EXPECT_EQ(none["mode"], "domain");
  const std::string summary = none["lastError"];
  EXPECT_TRUE(summary.starts_with("Сервер авторизации недоступен (домен: ")) << summary;
  for (const char* note : {"; IP TLS: ", "; Cloudflare: ", "; IP HTTP: "}) {
    EXPECT_NE(summary.find(note), std::string::npos) << summary;
  }

  const std::string log = log_file();
  // Each route change leaves an INFO or WARN line with the [auth] scope, and the final summary is
  // logged as a warning.
  for (const std::string& line :
       {"[INFO] [auth] Сервер авторизации доступен по домену: " + site,
        "[WARN] [auth] Домен " + site + " недоступен — используется HTTPS через прямой IP 127.0.0.2",
        "[WARN] [auth] Домен " + site + " недоступен — используется Cloudflare-зеркало " + ygg.proxy_site_url(),
        "[WARN] [auth] " + summary}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // Site pages open on the route's address; the guard refuses other windows.
  EXPECT_EQ(invoke("auth_open_site_page", {{"pagePath", "cabinet"}}), json::parse(R"({"ok":true,"value":null})"));
  std::string opened;
  // The host reports opened pages on its error output. Up to 50 lines are read to find the open
  // line.
  for (int i = 0; i < 50 && opened.find(" open ") == std::string::npos; ++i) opened = host.read_error_line();
  EXPECT_EQ(opened, "VEXA_TESTHOST open " + site + "/cabinet");
  // A call from a source other than the main window is refused.
  auto refused = host.invoke(R"({"cmd":"auth_get_state"})", "other");
  EXPECT_NE(refused->body.find("Неизвестный источник вызова"), std::string::npos) << refused->body;
}

// A build with the neutral community values, started without any address of its own:
// the route check at start tries names only, never the neutral fallback address.
TEST(AuthUnconfigured, TheNeutralFallbackAddressIsNeverTried) {
  // All four address variables are unset, so the host starts from built-in values alone. The
  // summary must name no IP route, and the fallback IP is reported as null.
  std::vector<std::unique_ptr<EnvVar>> vars;
  for (const char* name : {"AUTH_SITE_URL", "AUTH_YGGDRASIL_URL", "AUTH_FALLBACK_IP", "AUTH_PROXY_SITE_URL"})
    vars.push_back(std::make_unique<EnvVar>(name, nullptr));
  TestHost host;
  auto reply = host.invoke(R"({"cmd":"auth_get_endpoint_status"})");
  ASSERT_TRUE(reply);
  const json status = json::parse(reply->body)["value"];
  EXPECT_EQ(status["mode"], "domain");
  EXPECT_EQ(status["fallbackIp"], nullptr);
  const std::string summary = status["lastError"];
  EXPECT_TRUE(summary.starts_with("Сервер авторизации недоступен (домен: ")) << summary;
  EXPECT_EQ(summary.find("IP TLS"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("IP HTTP"), std::string::npos) << summary;
}

}  // namespace
