// Sign-in, switch, sign-out and the session check against our own Yggdrasil server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "auth_config/auth_config.h"
#include "fsutil/fsutil.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "support/env_var.h"
#include "support/fake_clock.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "yggdrasil_auth/game_route.h"
#include "yggdrasil_auth/sign_in.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa::auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeYggdrasil;
using Site = FakeYggdrasil::Site;

// A JSON refusal body. The cases below show that a status of 401 or 403 counts as the server
// refusing a token only with such a body; an HTML page with 403 does not.
const std::string kForbidden = R"({"error":"ForbiddenOperationException","errorMessage":"Invalid token."})";
// Expected hint when a sign-in answer cannot be read.
const std::string kRetryHint = "Повторите вход позже. Если ошибка не пройдёт, сообщите о ней администрации сайта.";
// Expected hint when an answer with status 200 turns out to be a web page.
const std::string kPageHint =
    "Похоже, вместо сервера авторизации ответил прокси, фильтр провайдера или страница входа в сеть Wi-Fi. "
    "Проверьте подключение и повторите вход.";
// Expected hint when a session refresh fails.
const std::string kRefreshHint =
    "Повторите попытку позже. Если ошибка не пройдёт, удалите аккаунт в меню аккаунтов и войдите в него снова.";

class SessionTest : public ::testing::Test {
 protected:
  // Five users, each with the password "pw-" followed by the login. The config file is written
  // before any test calls into the auth code.
  SessionTest() {
    for (const auto& [login, id, name] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"alex", "id-alex", "Alex"},
                                                                        {"bob@mail.example", "id-bob", "Bob"},
                                                                        {"carol", "id-carol", "Carol"},
                                                                        {"dave", "id-dave", "Dave"},
                                                                        {"erin", "id-erin", "Erin"}}) {
      ygg.add_user({login, "pw-" + login, id, name});
    }
    write_config(config());
  }

  // Built from the fake server's four addresses, so it matches the file written at construction.
  AuthConfig config() const {
    return AuthConfig{ygg.site_url(), ygg.yggdrasil_url(), ygg.fallback_ip(), ygg.proxy_site_url()};
  }
  // An ASSERT inside a helper returns only from this helper, so the test goes on after a failed
  // write.
  void write_config(const AuthConfig& c) {
    ASSERT_TRUE(fsutil::write_json_atomic(dir / "auth_config.json", serialize_auth_config(c)));
  }

  // On failure it records the error and returns an empty state, so the test continues and fails at
  // its own checks.
  AuthState signed_in(const std::string& login) {
    auto state = sign_in(services, login, "pw-" + login);
    EXPECT_TRUE(state) << state.error().text();
    return state ? *state : AuthState{};
  }
  // Reads the accounts back from the store, so it reflects what was written to disk, not the last
  // returned state.
  AuthSession saved(const std::string& uuid) {
    for (const auto& a : load_auth_state(*store).accounts)
      if (a.uuid == uuid) return a;
    ADD_FAILURE() << "no account " << uuid;
    return {};
  }
  // With no uuid, the active account is checked. An unknown uuid leads to no validate request.
  Result<AuthState> check(std::optional<std::string> uuid = std::nullopt) {
    return validate_or_refresh_session(*store, *endpoints, config(), uuid);
  }
  fs::path file() const { return dir / "auth_sessions.json"; }

  test::EnvVar site_env{"AUTH_SITE_URL", nullptr};
  test::EnvVar ygg_env{"AUTH_YGGDRASIL_URL", nullptr};
  test::EnvVar ip_env{"AUTH_FALLBACK_IP", nullptr};
  test::EnvVar proxy_env{"AUTH_PROXY_SITE_URL", nullptr};
  FakeYggdrasil ygg;
  test::TempDir dir;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  test::FakeClock clock;
  // The store and the endpoint cache share one fake clock.
  std::shared_ptr<AuthStore> store = std::make_shared<AuthStore>(dir.path(), *logger, clock);
  std::shared_ptr<AuthEndpointCache> endpoints =
      std::make_shared<AuthEndpointCache>(std::make_shared<const http::HttpClient>(ygg.overrides()), logger, clock);
  // Bundles the folder, the store and the route cache that sign_in, switch_account and sign_out
  // take.
  AuthServices services{dir.path(), store, endpoints};
};

// Tabs, spaces and the no-break space (U+00A0) are trimmed from the login. The password is sent
// exactly as typed.
TEST_F(SessionTest, SignInSendsTheTrimmedLoginAndStoresTheProfile) {
  ygg.add_user({"spaced", " pw with blanks ", "id-s", "Spaced"});
  auto state = sign_in(services, " \t spaced\u00a0", " pw with blanks ");
  ASSERT_TRUE(state) << state.error().text();

  auto sent = ygg.requests_to("/authserver/authenticate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].site, Site::domain);
  const json body = json::parse(sent[0].body);
  const std::string token = body["clientToken"];
  // The client token is 32 lowercase hex digits, checked here before it is compared with the
  // stored one.
  EXPECT_TRUE(RE2::FullMatch(token, "[0-9a-f]{32}")) << token;
  EXPECT_EQ(sent[0].body,
            R"({"agent":{"name":"Minecraft","version":1},"username":"spaced","password":" pw with blanks ",)"
            R"("clientToken":")" +
                token + R"(","requestUser":false})");

  ASSERT_EQ(state->accounts.size(), 1u);
  const AuthSession& account = state->accounts[0];
  EXPECT_EQ(account.username, "Spaced");
  EXPECT_EQ(account.uuid, "id-s");
  EXPECT_EQ(account.access_token, ygg.issued_tokens().back());
  EXPECT_EQ(account.client_token, token);
  EXPECT_EQ(account.site_url, ygg.site_url());
  EXPECT_EQ(account.yggdrasil_url, ygg.yggdrasil_url());
  EXPECT_FALSE(account.expired);
  EXPECT_EQ(state->active_uuid, "id-s");
  // The access token is saved on disk under accounts[0].accessToken.
  EXPECT_EQ(json::parse(test::read_file(file()))["accounts"][0]["accessToken"], account.access_token);
}

TEST_F(SessionTest, EmptyInputIsRefusedWithoutARequest) {
  // A blank login and an empty password both get the same error, and the server is never
  // contacted.
  for (auto [login, password] : std::vector<std::pair<const char*, const char*>>{{"  ", "pw"}, {"alex", ""}}) {
    auto r = sign_in(services, login, password);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), user_error(ErrorCode::no_profile, "Пустые данные входа", "Введите логин/email и пароль."));
  }
  EXPECT_TRUE(ygg.requests().empty());
}

TEST_F(SessionTest, SigningInAgainReusesTheClientTokenAndKeepsThePlace) {
  signed_in("alex");
  signed_in("bob@mail.example");
  const std::string alex_client = saved("id-alex").client_token;
  const std::string bob_client = saved("id-bob").client_token;
  EXPECT_NE(alex_client, bob_client);  // an e-mail login gets a token of its own

  // The upper-case login is matched to alex's saved client token before any request is sent. The
  // account keeps its first place in the list and becomes active.
  ygg.add_user({"ALEX", "other", "id-alex", "Alex"});
  auto again = sign_in(services, "ALEX", "other");
  ASSERT_TRUE(again);
  const json body = json::parse(ygg.requests_to("/authserver/authenticate").back().body);
  EXPECT_EQ(body["clientToken"], alex_client);
  ASSERT_EQ(again->accounts.size(), 2u);
  EXPECT_EQ(again->accounts[0].uuid, "id-alex");
  EXPECT_EQ(again->active_uuid, "id-alex");
}

TEST_F(SessionTest, AFourthAccountIsRefusedAndItsSessionEnded) {
  signed_in("alex");
  signed_in("bob@mail.example");
  signed_in("carol");
  const std::string before = test::read_file(file());
  // Clears the log, so the counts below cover only the fourth sign-in.
  ygg.forget_requests();

  auto refused = sign_in(services, "dave", "pw-dave");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), user_error(ErrorCode::no_profile, "Достигнут лимит аккаунтов (3)",
                                        "Удалите один из сохранённых аккаунтов, чтобы добавить новый."));
  // The server had already issued a session for the fourth account, so that newest token is
  // invalidated and the file stays byte-identical.
  auto ended = ygg.requests_to("/authserver/invalidate");
  ASSERT_EQ(ended.size(), 1u);
  const json body = json::parse(ended[0].body);
  EXPECT_EQ(body["accessToken"], ygg.issued_tokens().back());
  EXPECT_EQ(test::read_file(file()), before);

  // The same profile as a saved account replaces it, even with three saved.
  auto replaced = sign_in(services, "carol", "pw-carol");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->accounts.size(), 3u);
  EXPECT_EQ(replaced->active_uuid, "id-carol");
}

TEST_F(SessionTest, OverlappingSignInsNeverPassTheLimitTogether) {
  signed_in("alex");
  signed_in("bob@mail.example");
  std::vector<Result<AuthState>> results(2);
  // Both threads race for the third place.
  std::thread t1([&] { results[0] = sign_in(services, "carol", "pw-carol"); });
  std::thread t2([&] { results[1] = sign_in(services, "dave", "pw-dave"); });
  t1.join();
  t2.join();
  // Exactly one thread succeeds, and the store ends with three accounts.
  EXPECT_NE(results[0].has_value(), results[1].has_value());
  EXPECT_EQ(load_auth_state(*store).accounts.size(), 3u);
}

TEST_F(SessionTest, RefusedAndUnreadableSignInsGiveTheServersWords) {
  struct Case {
    const char* name;
    FakeYggdrasil::Reply reply;
    UserError expected;
  };
  // Russian words first; the server's own follow.
  auto refused = [](std::string message, std::string hint = "Проверьте логин и пароль.") {
    return with_hint(user_error(ErrorCode::no_profile, "Ошибка входа", message), hint);
  };
  // What is wrong with an answer is told in our words, never in the JSON reader's.
  auto unreadable = [](std::string why, std::string hint = kRetryHint) {
    return with_hint(user_error(ErrorCode::download_failed, "Некорректный ответ сервера",
                                "Ошибка разбора ответа авторизации: " + why),
                     hint);
  };
  // errorMessage is preferred over error. Statuses other than 401 and 403 change the hint. An HTML
  // or unknown status is described by its status line. 1100 KiB passes the 1 MiB limit.
  const std::vector<Case> cases = {
      {"both members",
       {403, R"({"error":"E","errorMessage":"Invalid credentials. Invalid username or password."})"},
       refused("Сервер авторизации отклонил вход: Invalid credentials. Invalid username or password.")},
      {"only error",
       {403, R"({"error":"ForbiddenOperationException"})"},
       refused("Сервер авторизации отклонил вход: ForbiddenOperationException")},
      {"an empty message", {403, R"({"error":"E","errorMessage":""})"}, refused("Сервер авторизации отклонил вход.")},
      {"words with another status",
       {500, R"({"errorMessage":"Database is down"})"},
       refused("Сервер авторизации отклонил вход: Database is down", "Повторите попытку позже.")},
      {"a gateway's page",
       {502, "<html>Bad gateway</html>"},
       refused("Сервер авторизации вернул статус 502 Bad Gateway", "Повторите попытку позже.")},
      {"an unknown status",
       {599, ""},
       refused("Сервер авторизации вернул статус 599 <unknown status code>", "Повторите попытку позже.")},
      {"a web page with status 200",
       {200, "\r\n  <!DOCTYPE html><html><body>Вход в сеть Wi-Fi</body></html>"},
       unreadable("сервер прислал веб-страницу вместо ответа в формате JSON", kPageHint)},
      {"an empty answer", {200, " \n"}, unreadable("сервер прислал пустой ответ")},
      {"text that is not JSON", {200, "OK"}, unreadable("ответ сервера не в формате JSON")},
      {"a member twice",
       {200, R"({"accessToken":"t","accessToken":"u","clientToken":"c"})"},
       unreadable("в ответе дважды указано одно поле")},
      {"not an object", {200, R"("token")"}, unreadable("ответ сервера не является объектом JSON")},
      {"no profile in the answer",
       {200, R"({"accessToken":"t","clientToken":"c"})"},
       unreadable("в ответе нет поля «selectedProfile»")},
      {"a null profile",
       {200, R"({"accessToken":"t","clientToken":"c","selectedProfile":null})"},
       unreadable("поле «selectedProfile» в ответе пустое")},
      {"a profile id of another type",
       {200, R"({"accessToken":"t","clientToken":"c","selectedProfile":{"id":7,"name":"Xena"}})"},
       unreadable("у поля «selectedProfile.id» в ответе неверный тип")},
      {"an endless answer", {200, std::string(1100 * 1024, 'x')}, unreadable("ответ сервера длиннее 1 МиБ")},
      {"no name in the profile",
       {200, R"({"accessToken":"t","clientToken":"c","selectedProfile":{"id":"x"}})"},
       unreadable("в ответе нет поля «selectedProfile.name»")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each reply is queued for exactly one authenticate request.
    ygg.queue("/authserver/authenticate", c.reply);
    auto r = sign_in(services, "alex", "pw-alex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  // No case succeeds, so the sessions file is never created.
  EXPECT_FALSE(fs::exists(file()));
}

// An answer that cannot make a usable account is refused, whatever its status said; so
// is one whose refresh would turn the saved account into such a thing.
TEST_F(SessionTest, AnswersThatCannotMakeAnAccountAreRefused) {
  auto reply = [](std::string token, std::string id, std::string name) {
    return json{{"accessToken", token}, {"clientToken", "c"}, {"selectedProfile", {{"id", id}, {"name", name}}}}.dump();
  };
  struct Case {
    const char* name;
    std::string body;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"no access token", reply("", "id-x", "Xena"), "сервер не выдал токен доступа"},
      {"no profile id", reply("t", "", "Xena"), "у профиля нет идентификатора"},
      {"no player name", reply("t", "id-x", ""), "у профиля нет имени"},
      {"a line break in the name", reply("t", "id-x", "Xe\nna"), "имя профиля содержит управляющие символы"},
      {"a NUL in the name", reply("t", "id-x", std::string("Xe\0na", 5)), "имя профиля содержит управляющие символы"},
      {"an escape in the name", reply("t", "id-x", "Xe\x1b[31mna"), "имя профиля содержит управляющие символы"},
      {"a C1 control in the name", reply("t", "id-x", "Xe\u0085na"), "имя профиля содержит управляющие символы"},
      {"DEL in the name", reply("t", "id-x", "Xe\x7fna"), "имя профиля содержит управляющие символы"},
  };
  // Alex's account gives the refresh step in the loop a saved session to work on.
  signed_in("alex");
  const std::string before = test::read_file(file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ygg.queue("/authserver/authenticate", {200, c.body});
    auto r = sign_in(services, "alex", "pw-alex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), with_hint(user_error(ErrorCode::download_failed, "Некорректный ответ сервера",
                                              "Ошибка разбора ответа авторизации: " + c.why),
                                   kRetryHint));

    // A refused validate sends the check on to refresh, which then gets the same bad body as the
    // sign-in did.
    ygg.queue("/authserver/validate", {403, kForbidden});
    ygg.queue("/authserver/refresh", {200, c.body});
    auto refreshed = check();
    ASSERT_FALSE(refreshed);
    // A whole sentence: a toast shows the message alone.
    EXPECT_EQ(refreshed.error(), with_hint(user_error(ErrorCode::download_failed, "Ошибка обновления сессии",
                                                      "Не удалось обновить сессию: " + c.why + "."),
                                           kRefreshHint));
  }
  // Neither the sign-in nor the refresh changed the file in any case.
  EXPECT_EQ(test::read_file(file()), before);
  EXPECT_EQ(load_auth_state(*store).accounts.size(), 1u);

  // Names of every alphabet, with blanks inside, are names.
  ygg.queue("/authserver/authenticate", {200, reply("t-ok", "id-ok", "Игрок Ёж 玩家")});
  auto ok = sign_in(services, "alex", "pw-alex");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->active_uuid, "id-ok");
}

// The server's own words reach the page, but not without end.
TEST_F(SessionTest, AServersLongMessageIsCut) {
  const std::string huge(900 * 1024, 'x');
  // The 401 single bytes put every 'я' at an odd offset. The UTF-8 check below shows the cut never
  // leaves half a letter.
  std::string russian(401, 'a');  // cut inside a letter's two bytes
  for (int i = 0; i < 400; ++i) russian += "я";
  struct Case {
    std::string member;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"errorMessage", huge}, {"error", huge}, {"errorMessage", russian}}) {
    ygg.queue("/authserver/authenticate", {403, json{{c.member, c.text}}.dump()});
    auto r = sign_in(services, "alex", "pw-alex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().title, "Ошибка входа");
    const std::string lead = "Сервер авторизации отклонил вход: ";
    ASSERT_TRUE(r.error().message.starts_with(lead)) << r.error().message.substr(0, 80);
    const std::string message = r.error().message.substr(lead.size());
    // The limit is counted in bytes, and the three-byte "…" is included.
    EXPECT_LE(message.size(), 1024u) << c.member;
    EXPECT_TRUE(message.ends_with("…")) << message.substr(message.size() - 8);
    // The kept part is an exact prefix of what the server sent.
    EXPECT_TRUE(c.text.starts_with(message.substr(0, message.size() - std::string("…").size())));
    EXPECT_TRUE(paths::is_valid_utf8(message));
  }
  // A message of ordinary length is whole.
  ygg.queue("/authserver/authenticate", {403, json{{"errorMessage", std::string(300, 'y')}}.dump()});
  EXPECT_EQ(sign_in(services, "alex", "pw-alex").error().message,
            "Сервер авторизации отклонил вход: " + std::string(300, 'y'));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionTest, AnUnreachableServerAndAPlainHttpRouteLeaveTheAccountsAlone) {
  signed_in("alex");
  const std::string before = test::read_file(file());
  for (auto site : {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http}) {
    // Every route refuses connections, so no route can be found at all.
    ygg.set(site, FakeYggdrasil::refuse());
  }
  auto offline = sign_in(services, "bob@mail.example", "pw-bob@mail.example");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().code, ErrorCode::offline);
  // The accounts' own title over the words every failed connection uses.
  EXPECT_EQ(offline.error().title, "Сервер авторизации недоступен");
  // The message comes from the connection failure and names the host that was tried.
  EXPECT_EQ(offline.error().message, "Не удалось подключиться к vexacraft.example: сервер отклонил подключение");
  EXPECT_EQ(offline.error().hint, "Убедитесь, что есть подключение к интернету и сервер авторизации работает.");

  // Only plain HTTP answers: the password is not sent there.
  ygg.set(Site::fallback_http, FakeYggdrasil::serve());
  ygg.forget_requests();
  auto insecure = sign_in(services, "bob@mail.example", "pw-bob@mail.example");
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error().code, ErrorCode::offline);
  EXPECT_EQ(insecure.error().title, "Небезопасное подключение к серверу авторизации");
  for (const auto& r : ygg.requests()) EXPECT_EQ(r.method, "GET") << r.path;
  // Nor are the tokens: the session check leaves the account as it was.
  auto checked = check();
  ASSERT_TRUE(checked);
  EXPECT_FALSE(checked->accounts[0].expired);
  for (const auto& r : ygg.requests()) EXPECT_EQ(r.method, "GET") << r.path;
  EXPECT_EQ(test::read_file(file()), before);
}

// This computer's file of trusted authorities cannot be read, so no route over HTTPS
// works. Whether or not plain HTTP answers, sign-in and the game's route at Play tell the
// player to mend that file, not that the server is insecure or out of reach, and the
// route's status says so; the password goes nowhere.
TEST_F(SessionTest, AnUnreadableTrustStoreIsWhatSignInAndPlaySay) {
  http::NetworkOverrides broken = ygg.overrides();
  // A bundle path that does not exist makes every TLS connection fail on the trust store.
  broken.ca_file = dir / "no-such-bundle.pem";
  const auto routes =
      std::make_shared<AuthEndpointCache>(std::make_shared<const http::HttpClient>(broken), logger, clock);
  const AuthServices here{dir.path(), store, routes};
  // All four parts are joined into one string, so a mismatch shows the whole error at once.
  const auto shown = [](const UserError& e) {
    return fmt::format("{} | {} | {} | {}", error_code_text(e.code), e.title, e.message, e.hint.value_or(""));
  };
  const auto unreadable = [](std::string message, std::string hint) {
    return with_hint(user_error(ErrorCode::offline, "Не читается файл сертификатов", std::move(message)),
                     std::move(hint));
  };
  // The file is named where the player is told to check it.
  const std::string bundle = broken.ca_file->string();
  const UserError at_sign_in = unreadable(
      "Вход отменён: файл доверенных сертификатов этого компьютера не читается, поэтому защищённое подключение к "
      "vexacraft.example невозможно, а пароль передаётся только по нему.",
      "Переустановите системный пакет ca-certificates или проверьте файл " + bundle +
          ", затем повторите вход. Дело не в подключении к интернету.");
  const UserError at_play = unreadable(
      "Игра не запущена: файл доверенных сертификатов этого компьютера не читается, поэтому защищённое подключение "
      "к vexacraft.example невозможно, а токен доступа передаётся только по нему.",
      "Переустановите системный пакет ca-certificates или проверьте файл " + bundle +
          ", затем запустите игру снова. Дело не в подключении к интернету.");
  struct Case {
    std::string name;
    FakeYggdrasil::Behaviour plain_http;
    AuthEndpointMode mode;
  };
  // Whether or not plain HTTP answers decides the route's mode. The trust-store error stays the
  // same in both cases.
  const Case cases[] = {{"plain HTTP answers", FakeYggdrasil::serve(), AuthEndpointMode::direct_ip_http},
                        {"nothing answers", FakeYggdrasil::refuse(), AuthEndpointMode::domain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ygg.set(Site::fallback_http, c.plain_http);
    ygg.forget_requests();
    auto signed_in = sign_in(here, "alex", "pw-alex");
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(shown(signed_in.error()), shown(at_sign_in));
    for (const auto& r : ygg.requests()) EXPECT_EQ(r.method, "GET") << r.path;

    const auto status = resolve_auth_endpoint(*routes, config(), false);
    EXPECT_EQ(status.mode, c.mode);
    // The status names the trust-store failure and the bundle path, so the page can word its own
    // texts with the same file.
    EXPECT_EQ(serialize_endpoint_status(status)["lastErrorKind"], "trust-store");
    // The page words its own texts of the route with the same file.
    EXPECT_EQ(serialize_endpoint_status(status).value("trustStoreFile", nlohmann::ordered_json()), bundle);
    // The game is not handed the plain-HTTP route either, and is told why.
    if (c.mode == AuthEndpointMode::direct_ip_http) {
      auto route = game_auth_route(status, 17);
      ASSERT_FALSE(route);
      EXPECT_EQ(shown(route.error()), shown(at_play));
    }
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionTest, TheSessionCheckValidatesThenRefreshes) {
  // No account: only the route is resolved.
  ASSERT_TRUE(check());
  EXPECT_TRUE(ygg.requests_to("/authserver/validate").empty());

  signed_in("alex");
  const AuthSession first = saved("id-alex");
  ASSERT_TRUE(check("no-such-uuid"));
  EXPECT_TRUE(ygg.requests_to("/authserver/validate").empty());

  // Valid and at the configured addresses: nothing is written.
  fs::remove(file());
  auto valid = check();
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid->accounts[0], first);
  EXPECT_EQ(
      json::parse(ygg.requests_to("/authserver/validate")[0].body),
      json::parse(R"({"accessToken":")" + first.access_token + R"(","clientToken":")" + first.client_token + R"("})"));
  EXPECT_FALSE(fs::exists(file()));

  // An expired token is refreshed: new tokens, still the configured addresses.
  ygg.expire(first.access_token);
  auto refreshed = check();
  ASSERT_TRUE(refreshed) << refreshed.error().text();
  const AuthSession second = refreshed->accounts[0];
  EXPECT_NE(second.access_token, first.access_token);
  EXPECT_EQ(second.access_token, ygg.issued_tokens().back());
  EXPECT_EQ(second.site_url, ygg.site_url());
  EXPECT_FALSE(second.expired);
  EXPECT_EQ(json::parse(test::read_file(file()))["accounts"][0]["accessToken"], second.access_token);
  EXPECT_EQ(ygg.requests_to("/authserver/refresh").size(), 1u);

  // Refused twice: marked expired, kept.
  ygg.revoke_all();
  auto expired = check();
  ASSERT_TRUE(expired);
  ASSERT_EQ(expired->accounts.size(), 1u);
  EXPECT_TRUE(expired->accounts[0].expired);
  EXPECT_EQ(expired->accounts[0].access_token, second.access_token);
  EXPECT_TRUE(json::parse(test::read_file(file()))["accounts"][0]["expired"].get<bool>());
}

TEST_F(SessionTest, OnlyTheServersRefusalMarksASessionExpired) {
  signed_in("alex");
  const AuthSession account = saved("id-alex");
  struct Case {
    const char* name;
    std::vector<FakeYggdrasil::Reply> validate;
    std::vector<FakeYggdrasil::Reply> refresh;
    bool refresh_asked;
  };
  // Outages, rate limits and non-JSON 403 pages do not trigger a refresh. A failed refresh leaves
  // the account unchanged. A 401 with the JSON refusal body triggers a refresh just as 403 does.
  const std::vector<Case> cases = {
      {"the server is down for a moment", {{503, "<html>down</html>"}}, {}, false},
      {"rate limited", {{429, ""}}, {}, false},
      {"a proxy's challenge page", {{403, "<html>challenge</html>"}}, {}, false},
      {"the refresh fails on the server", {{403, kForbidden}}, {{500, "oops"}}, true},
      {"the refresh is limited", {{401, kForbidden}}, {{429, R"({"error":"TooManyRequests"})"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ygg.forget_requests();
    for (const auto& r : c.validate) ygg.queue("/authserver/validate", r);
    for (const auto& r : c.refresh) ygg.queue("/authserver/refresh", r);
    auto checked = check();
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->accounts[0], account);
    EXPECT_EQ(ygg.requests_to("/authserver/refresh").size(), c.refresh_asked ? 1u : 0u);
  }

  // A refresh answer that cannot be read is an error, and nothing is saved.
  const std::string before = test::read_file(file());
  ygg.queue("/authserver/validate", {403, kForbidden});
  ygg.queue("/authserver/refresh", {200, ""});
  auto bad = check();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), with_hint(user_error(ErrorCode::download_failed, "Ошибка обновления сессии",
                                              "Не удалось обновить сессию: сервер прислал пустой ответ."),
                                   kRefreshHint));
  ygg.queue("/authserver/validate", {403, kForbidden});
  // selectedProfile is a string instead of an object. Its content must not be copied into the
  // message.
  ygg.queue("/authserver/refresh", {200, R"({"accessToken":"t","clientToken":"c","selectedProfile":"secret-x"})"});
  bad = check();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("secret-x"), std::string::npos) << bad.error().message;
  EXPECT_EQ(test::read_file(file()), before);
}

TEST_F(SessionTest, AValidCheckStoresTheConfiguredAddressesAndClearsExpired) {
  signed_in("alex");
  // Gives the saved account a stale address and an expired mark, so the check has both to correct.
  ASSERT_TRUE(update_auth_state(*store, [](AuthState& s) -> Result<bool> {
    s.accounts[0].site_url = "https://old.example";
    s.accounts[0].expired = true;
    return true;
  }));
  // The domain went away after the route was cached: the forced probe finds the pinned
  // route and the second validate succeeds there.
  ygg.set(Site::domain, FakeYggdrasil::refuse());
  auto checked = check();
  ASSERT_TRUE(checked);
  EXPECT_EQ(endpoints->fresh(ygg.site_url())->mode, AuthEndpointMode::direct_ip_tls);
  ASSERT_EQ(ygg.requests_to("/authserver/validate").size(), 1u);
  EXPECT_EQ(ygg.requests_to("/authserver/validate")[0].site, Site::fallback_tls);
  EXPECT_EQ(checked->accounts[0].site_url, ygg.site_url());
  EXPECT_FALSE(checked->accounts[0].expired);
  // The configured site address is written back and the expired mark is cleared.
  EXPECT_EQ(json::parse(test::read_file(file()))["accounts"][0]["siteUrl"], ygg.site_url());
}

TEST_F(SessionTest, SwitchingChecksTheChosenAccount) {
  signed_in("alex");
  signed_in("bob@mail.example");
  auto unknown = switch_account(services, "nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), user_error(ErrorCode::no_profile, "Аккаунт не найден",
                                        "Выбранный аккаунт отсутствует в списке сохранённых."));

  auto ok = switch_account(services, "id-alex");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->state.active_uuid, "id-alex");
  EXPECT_FALSE(ok->needs_relogin);
  // A check that passes serializes reloginUsername as null.
  EXPECT_EQ(serialize_switch_result(*ok)["reloginUsername"], nullptr);

  ygg.revoke_all();
  auto relogin = switch_account(services, "id-bob");
  ASSERT_TRUE(relogin);
  EXPECT_TRUE(relogin->needs_relogin);
  EXPECT_EQ(relogin->relogin_username, "Bob");
  // The switch result names the profile to sign in again, but its serialized form carries no
  // access token.
  EXPECT_EQ(serialize_switch_result(*relogin).dump().find(saved("id-bob").access_token), std::string::npos);

  // Unreachable: no new verdict, but the expired mark stays.
  for (auto site : {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http}) {
    ygg.set(site, FakeYggdrasil::refuse());
  }
  auto away = switch_account(services, "id-alex");
  ASSERT_TRUE(away);
  EXPECT_FALSE(away->needs_relogin);
  auto back = switch_account(services, "id-bob");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->needs_relogin);
}

TEST_F(SessionTest, SigningOutEndsTheSessionAndRemovesTheAccount) {
  signed_in("alex");
  signed_in("bob@mail.example");
  signed_in("carol");  // active
  const AuthSession carol = saved("id-carol");
  // A 500 from invalidate does not stop the sign-out.
  ygg.set(Site::domain, FakeYggdrasil::answer(500));  // the server's answer does not matter
  auto out = sign_out(services, std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->accounts.size(), 2u);
  // With no id, the active account (carol, the last signed in) is removed, and the first one left
  // becomes active.
  EXPECT_EQ(out->active_uuid, "id-alex");
  auto sent = ygg.requests_to("/authserver/invalidate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"accessToken":")" + carol.access_token + R"(","clientToken":")" + carol.client_token + R"("})");
  ygg.set(Site::domain, FakeYggdrasil::serve());

  // An id that is not saved: nothing is sent, the state is written as it is.
  fs::remove(file());
  auto none = sign_out(services, "nobody");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->accounts.size(), 2u);
  EXPECT_EQ(ygg.requests_to("/authserver/invalidate").size(), 1u);
  EXPECT_TRUE(fs::exists(file()));

  // A non-active account keeps the active one.
  auto bob = sign_out(services, "id-bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->active_uuid, "id-alex");
  // Removes alex, the last account, leaving the store empty for the case below.
  ASSERT_TRUE(sign_out(services, std::nullopt));

  // No account and no id: nothing is sent or written.
  fs::remove(file());
  auto empty = sign_out(services, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->accounts.empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST(YggdrasilAddresses, SecretsTravelOverHttpsOrStayOnThisMachine) {
  EXPECT_TRUE(is_secure_auth_address("https://vexacraft.example/api/yggdrasil/authserver/validate"));
  EXPECT_TRUE(is_secure_auth_address("http://localhost:8080/authserver/validate"));
  EXPECT_TRUE(is_secure_auth_address("http://127.0.0.1/x"));
  EXPECT_FALSE(is_secure_auth_address("http://127.0.0.2/api/yggdrasil/authserver/validate"));
  EXPECT_FALSE(is_secure_auth_address("http://vexacraft.example/x"));
  EXPECT_FALSE(is_secure_auth_address("not an address"));
  // Trailing slashes on the base are collapsed before the path is joined.
  EXPECT_EQ(yggdrasil_address("https://a.example/api//", "/authserver/refresh"),
            "https://a.example/api/authserver/refresh");
}

TEST(ClientToken, ThirtyTwoHexDigitsNeverRepeated) {
  std::set<std::string> seen;
  // 100 tokens, each matching the pattern, and the set keeps all 100, so no token repeated.
  for (int i = 0; i < 100; ++i) {
    auto token = new_client_token();
    EXPECT_TRUE(RE2::FullMatch(token, "[0-9a-f]{32}")) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace vexa::auth
