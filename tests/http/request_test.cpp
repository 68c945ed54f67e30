#include "http/request.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "http/url.h"
#include "log/logger.h"
#include "support/cancel_promptly.h"
#include "support/env_var.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/time_scale.h"

namespace vexa::http {
namespace {

using namespace std::chrono_literals;
using test::Answer;

constexpr auto kTimeout = std::chrono::milliseconds(20'000);
constexpr std::uint32_t kLimit = 1 << 20;

class Requests : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  HttpClient client{net.overrides()};
  CancelToken token;

  Result<std::string> text(std::string_view url, UrlPolicy policy = UrlPolicy::AllowedHosts,
                           std::uint32_t limit = kLimit) {
    return get_text(client, url, std::nullopt, kTimeout, limit, policy, token);
  }
};

TEST_F(Requests, SendsTheFixedHeadersAndReadsTheBody) {
  net.serve("https://raw.githubusercontent.com/o/r/main/pack.json", "{\"a\":1}");
  auto body = get_text(client, "https://raw.githubusercontent.com/o/r/main/pack.json", "application/json", kTimeout,
                       kLimit, UrlPolicy::AllowedHosts, token);
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, "{\"a\":1}");
  auto seen = net.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "raw.githubusercontent.com");
  EXPECT_EQ(seen[0].header("User-Agent"), "VexaLauncher (+https://github.com/Drevik23/Vexa_Launcher)");
  EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST_F(Requests, ExtraHeadersReplaceFixedOnesAndBadAcceptIsLeftOut) {
  net.serve("https://github.com/x", "x");
  auto r = http_get(client, "https://github.com/x", UrlPolicy::AllowedHosts, {{"cache-control", "max-age=0"}}, kTimeout,
                    token);
  ASSERT_TRUE(r);
  auto bad = get_text(client, "https://github.com/x", "text/plain\r\nX-Injected: 1", kTimeout, kLimit,
                      UrlPolicy::AllowedHosts, token);
  ASSERT_TRUE(bad);
  auto seen = net.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Cache-Control"), "max-age=0");
  EXPECT_EQ(seen[0].headers.count("Cache-Control"), 1u);
  EXPECT_EQ(seen[1].header("Accept"), "*/*");
  EXPECT_EQ(seen[1].header("X-Injected"), "");
}

TEST_F(Requests, PolicyRefusesBeforeAnyRequest) {
  // The allow-list is the pack author's affair; the https rule (Java runtimes, Minecraft's
  // own files) has no list and no pack behind it, and says so.
  const std::string listed = " не входит в список разрешённых.";
  const std::string owner_hint = "Владелец сборки должен размещать файлы на GitHub (Releases или raw).";
  const std::string https_only = " не разрешён: загрузка идёт только по https, без имени и пароля в адресе.";
  struct Case {
    const char* url;
    UrlPolicy policy;
    const std::string& reason;
    std::optional<std::string> hint;
  };
  for (const auto& c : {Case{"http://github.com/a", UrlPolicy::AllowedHosts, listed, owner_hint},
                        Case{"https://user:pw@github.com/a", UrlPolicy::AllowedHosts, listed, owner_hint},
                        Case{"https://example.com/a", UrlPolicy::AllowedHosts, listed, owner_hint},
                        Case{"https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest",
                             UrlPolicy::AllowedHosts, listed, owner_hint},
                        Case{"http://example.com/a", UrlPolicy::AnyHttps, https_only, std::nullopt},
                        Case{"https://user@example.com/a", UrlPolicy::AnyHttps, https_only, std::nullopt},
                        Case{"not a url", UrlPolicy::AnyHttps, https_only, std::nullopt}}) {
    auto r = text(c.url, c.policy);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(r.error().title, "Запрещённый адрес загрузки");
    EXPECT_EQ(r.error().message, std::string("Адрес ") + c.url + c.reason);
    EXPECT_EQ(r.error().hint, c.hint);
  }
  EXPECT_TRUE(net.requests().empty());
}

// Whatever text a caller passes, what goes out is the address the policy judged, in
// its standard form: never a differently read raw text.
TEST_F(Requests, TheAddressSentIsTheOneThatWasChecked) {
  struct Case {
    std::string text;
    std::string sent;  // empty: refused before any request
  };
  const Case cases[] = {
      {" https://github.com/x", "https://github.com/x"},
      {"\thttps://github.com/a\nb ", "https://github.com/ab"},
      {"HTTPS://GitHub.COM:443/Up/../x", "https://github.com/x"},
      {"https://github.com/a b", "https://github.com/a%20b"},
      {"https://github.com#@evil.example/", "https://github.com/"},
      {"https://github.com?@evil.example/", "https://github.com/?@evil.example/"},
      {"https://%67ithub.com/x", "https://github.com/x"},
      {"https://github.com\\@evil.example/", ""},
      {"https://evil.example\\@github.com/", ""},
      {"https://github.com%2f@evil.example/", ""},
      {"https://github.com:443@evil.example/", ""},
      {"https://GITHUB.COM./x", ""},
      {" http://github.com/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    net.forget_requests();
    net.handle("https://github.com/*",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    auto r = text(c.text);
    const auto seen = net.requests();
    if (c.sent.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().title, "Запрещённый адрес загрузки");
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url(), c.sent);
    EXPECT_EQ(seen[0].header("Host"), "github.com");
  }
}

TEST_F(Requests, ReleaseAddressInAnyCaseUnderReleasePolicy) {
  net.serve("https://api.github.com/repos/drevik23/vexa_launcher/releases/latest", "{}");
  auto r =
      text("https://API.github.com/repos/drevik23/vexa_launcher/releases/latest", UrlPolicy::AllowedHostsOrReleaseApi);
  ASSERT_TRUE(r) << r.error().text();
  auto seen = net.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "api.github.com");
}

TEST_F(Requests, RedirectOffTheListIsRefusedNamingTheTarget) {
  net.script("https://github.com/o/r/releases/download/v1/a.zip", {Answer::redirect("https://evil.example/steal?x=1")});
  net.serve("https://evil.example/steal", "stolen");
  auto r = text("https://github.com/o/r/releases/download/v1/a.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Запрещённый адрес загрузки");
  EXPECT_EQ(r.error().message, "Адрес https://evil.example/steal?x=1 не входит в список разрешённых.");
  EXPECT_TRUE(net.requests_to("https://evil.example/steal").empty());

  auto any = text("https://github.com/o/r/releases/download/v1/a.zip", UrlPolicy::AnyHttps);
  ASSERT_TRUE(any) << any.error().text();
  EXPECT_EQ(*any, "stolen");
}

TEST_F(Requests, RedirectsAreJoinedAndFollowedUpToFive) {
  // a0 -> a1 -> ... -> a5 answers; relative and absolute locations mixed.
  for (int i = 0; i < 5; ++i) {
    std::string next =
        i % 2 == 0 ? "/hop" + std::to_string(i + 1) : "https://GitHub.com:443/hop" + std::to_string(i + 1);
    net.script("https://github.com/hop" + std::to_string(i), {Answer::redirect(next, 301 + i % 2)});
  }
  net.serve("https://github.com/hop5", "arrived");
  auto r = text("https://github.com/hop0");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "arrived");
  EXPECT_EQ(net.requests().size(), 6u);

  net.forget_requests();
  net.script("https://github.com/hop5", {Answer::redirect("/hop6")});
  auto loop = text("https://github.com/hop0");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, ErrorCode::github_unavailable);
  EXPECT_EQ(loop.error().title, "Слишком много перенаправлений");
  EXPECT_EQ(loop.error().message, "Адрес https://github.com/hop0 перенаправляет по кругу.");
  EXPECT_EQ(net.requests().size(), 6u);
}

TEST_F(Requests, RedirectWithoutLocationIsReturnedToTheCaller) {
  net.script("https://github.com/moved", {Answer::status_only(301)});
  auto r = http_get(client, "https://github.com/moved", UrlPolicy::AllowedHosts, {}, kTimeout, token);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 301);
  net.script("https://github.com/same", {Answer::status_only(304)});
  auto t = text("https://github.com/same");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().title, "Ошибка сервера");
  EXPECT_EQ(t.error().message, "github.com вернул HTTP 304.");
}

TEST_F(Requests, BadRedirectTargetIsReported) {
  net.script("https://github.com/bad", {Answer::redirect("https://exa mple.com/")});
  auto r = text("https://github.com/bad");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::github_unavailable);
  EXPECT_EQ(r.error().title, "Некорректный редирект");
  EXPECT_FALSE(r.error().message.empty());
}

TEST_F(Requests, StatusErrorsNameHostAndAddress) {
  struct Case {
    int status;
    const char* title;
    const char* message;
    const char* hint;
  };
  const std::string url = "https://raw.githubusercontent.com/o/r/main/catalog.json";
  for (auto c :
       {Case{403, "Превышен лимит запросов", "raw.githubusercontent.com временно ограничил запросы (HTTP 403).",
             "Подождите несколько минут и повторите попытку."},
        Case{429, "Превышен лимит запросов", "raw.githubusercontent.com временно ограничил запросы (HTTP 429).",
             "Подождите несколько минут и повторите попытку."},
        Case{404, "Файл не найден",
             "Сервер raw.githubusercontent.com ответил «не найдено» (404) для "
             "https://raw.githubusercontent.com/o/r/main/catalog.json.",
             "Проверьте адрес репозитория и что файл опубликован (релиз не в статусе черновика)."},
        Case{500, "Ошибка сервера", "raw.githubusercontent.com вернул HTTP 500.", "Повторите попытку позже."},
        Case{503, "Ошибка сервера", "raw.githubusercontent.com вернул HTTP 503.", "Повторите попытку позже."}}) {
    net.script(url, {Answer::status_only(c.status)});
    auto r = text(url);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().code, ErrorCode::github_unavailable);
    EXPECT_EQ(r.error().title, c.title);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().hint, c.hint);
  }
  EXPECT_EQ(status_error(404, "no address").message, "Сервер no address ответил «не найдено» (404) для no address.");
}

// GitHub tells when a rate limit ends in one of two ways: Retry-After (a count of seconds
// or an HTTP date), or the reset time of a spent quota. The failure carries that time and
// the player's texts stay those of any rate limit.
TEST_F(Requests, ARateLimitCarriesTheTimeTheServerGaveForItsEnd) {
  using std::chrono::seconds;
  using std::chrono::sys_seconds;
  using std::chrono::system_clock;
  const std::string url = "https://raw.githubusercontent.com/o/r/main/catalog/catalog.json";
  const sys_seconds new_year{seconds{1798761600}};  // 2027-01-01T00:00:00Z
  const sys_seconds far{seconds{4102444800}};       // 2100-01-01T00:00:00Z
  struct Case {
    const char* name;
    int status;
    HeaderList headers;
    std::optional<seconds> from_now;  // a delay counted from the answer
    std::optional<sys_seconds> at;    // or a time of day
  };
  const Case cases[] = {
      {"Retry-After in seconds", 429, {{"Retry-After", "120"}}, seconds{120}, {}},
      {"Retry-After as an HTTP date", 403, {{"Retry-After", "Fri, 01 Jan 2027 00:00:00 GMT"}}, {}, new_year},
      {"Retry-After as an old-style date", 429, {{"Retry-After", "Friday, 01-Jan-27 00:00:00 GMT"}}, {}, new_year},
      {"a spent quota's reset",
       403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1798761600"}},
       {},
       new_year},
      // Both said: the limit lasts until the later of the two.
      {"a delay and a later reset",
       429,
       {{"Retry-After", "120"}, {"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "4102444800"}},
       {},
       far},
      {"nothing said", 429, {}, {}, {}},
      // A quota not yet spent: this refusal is not its reset's doing.
      {"a reset with requests left",
       403,
       {{"X-RateLimit-Remaining", "12"}, {"X-RateLimit-Reset", "1798761600"}},
       {},
       {}},
      {"a reset without the count left", 403, {{"X-RateLimit-Reset", "1798761600"}}, {}, {}},
      {"Retry-After in words", 429, {{"Retry-After", "soon"}}, {}, {}},
      {"Retry-After below zero", 429, {{"Retry-After", "-5"}}, {}, {}},
      {"Retry-After with a sign", 429, {{"Retry-After", "+5"}}, {}, {}},
      {"Retry-After with a fraction", 429, {{"Retry-After", "1.5"}}, {}, {}},
      {"Retry-After past any clock", 429, {{"Retry-After", "99999999999999999999999"}}, {}, {}},
      {"Retry-After empty", 429, {{"Retry-After", ""}}, {}, {}},
      {"a reset in words", 403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "tomorrow"}}, {}, {}},
      {"a reset past any clock",
       403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "99999999999999999999"}},
       {},
       {}},
      // Only a rate limit says until when: a failing server's Retry-After is not read.
      {"a server error's Retry-After", 503, {{"Retry-After", "120"}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.script(url, {Answer{.status = c.status, .headers = c.headers}});
    const auto before = system_clock::now();
    auto r = fetch_text(client, url, std::nullopt, kTimeout, kLimit, UrlPolicy::AllowedHosts, token);
    const auto after = system_clock::now();
    ASSERT_FALSE(r);
    const UserError expected = status_error(c.status, url);
    EXPECT_EQ(r.error().error.title, expected.title);
    EXPECT_EQ(r.error().error.message, expected.message);
    EXPECT_EQ(r.error().error.hint, expected.hint);
    const auto& at = r.error().retry_at;
    if (c.from_now) {
      ASSERT_TRUE(at);
      EXPECT_GE(*at, std::chrono::floor<seconds>(before) + *c.from_now);
      EXPECT_LE(*at, after + *c.from_now);
    } else if (c.at) {
      EXPECT_EQ(at, std::optional<system_clock::time_point>(*c.at));
    } else {
      EXPECT_FALSE(at) << format_timestamp(*at, false);
    }
  }
}

TEST_F(Requests, TimeOutIsReportedAsNotAnswering) {
  net.script("https://github.com/slow", {Answer{.body = "late", .delay = 5s}});
  auto r = get_text(client, "https://github.com/slow", std::nullopt, 300ms, kLimit, UrlPolicy::AllowedHosts, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::github_unavailable);
  EXPECT_EQ(r.error().title, "Сервер не отвечает");
  EXPECT_EQ(r.error().message, "github.com не ответил вовремя.");
  EXPECT_EQ(r.error().hint, "Проверьте интернет, VPN или прокси и повторите попытку.");
}

TEST(RequestFailures, NameLookupFailureMeansOffline) {
  // A label longer than 63 characters fails in the local resolver; nothing leaves the machine.
  const std::string host = std::string(70, 'a') + ".invalid";
  HttpClient plain;
  CancelToken token;
  auto r = get_text(plain, "https://" + host + "/x", std::nullopt, 5s, kLimit, UrlPolicy::AnyHttps, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::offline);
  EXPECT_EQ(r.error().title, "Нет подключения к интернету");
  EXPECT_EQ(r.error().message, "Не удалось найти сервер " + host + ". Похоже, нет интернета или не работает DNS.");
  EXPECT_EQ(r.error().hint, "Проверьте подключение и нажмите «Повторить».");

  // The kind decides, never the English words of the text.
  TransportFailure lookup_text{TransportFailure::Kind::other, "DNS server returned an error", {}};
  EXPECT_EQ(transport_error(lookup_text, "https://github.com/").code, ErrorCode::github_unavailable);
  EXPECT_EQ(transport_error(lookup_text, "https://github.com/").message,
            "Не удалось подключиться к github.com: ошибка сети");
}

TEST_F(Requests, RefusedConnectionIsUnavailableAndRestartRecovers) {
  net.serve("https://github.com/a", "first");
  ASSERT_TRUE(text("https://github.com/a"));
  net.stop();
  auto r = text("https://github.com/a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::github_unavailable);
  EXPECT_EQ(r.error().title, "Сервер недоступен");
  EXPECT_TRUE(r.error().message.starts_with("Не удалось подключиться к github.com: ")) << r.error().message;
  EXPECT_EQ(r.error().hint, "Проверьте подключение к интернету и повторите попытку.");
  net.start();
  auto again = text("https://github.com/a");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, "first");
}

TEST_F(Requests, BodyLimits) {
  const std::string limit_body(1000, 'x');
  net.serve("https://github.com/exact", limit_body);
  net.serve("https://github.com/over", limit_body + "y");
  net.script("https://github.com/chunked", {Answer{.body = limit_body + "y", .piece_size = 100, .chunked = true}});
  net.script("https://github.com/chunked-exact", {Answer{.body = limit_body, .piece_size = 100, .chunked = true}});

  EXPECT_TRUE(get_bytes(client, "https://github.com/exact", kTimeout, 1000, UrlPolicy::AllowedHosts, token));
  EXPECT_TRUE(get_bytes(client, "https://github.com/chunked-exact", kTimeout, 1000, UrlPolicy::AllowedHosts, token));
  for (const char* url : {"https://github.com/over", "https://github.com/chunked"}) {
    auto r = get_bytes(client, url, kTimeout, 1000, UrlPolicy::AllowedHosts, token);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(r.error().title, "Слишком большой ответ");
    EXPECT_EQ(r.error().message, "Ответ сервера превышает 1000 байт.");
  }
}

TEST_F(Requests, StatedLengthOverTheLimitIsRefusedBeforeReading) {
  // The body would stall for a minute; the refusal must not wait for it.
  net.script("https://github.com/huge", {Answer{.body = std::string(5000, 'x'), .stall_after = 0}});
  auto start = std::chrono::steady_clock::now();
  auto r = get_bytes(client, "https://github.com/huge", kTimeout, 4999, UrlPolicy::AllowedHosts, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Слишком большой ответ");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Requests, InvalidUtf8IsRefusedAsText) {
  net.serve("https://github.com/latin1", "caf\xE9!");
  auto r = text("https://github.com/latin1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
  EXPECT_EQ(r.error().title, "Некорректная кодировка текста");
  EXPECT_EQ(r.error().message, "строка 1, столбец 4: недопустимая последовательность UTF-8");
  EXPECT_TRUE(get_bytes(client, "https://github.com/latin1", kTimeout, kLimit, UrlPolicy::AllowedHosts, token));
}

// The place is the one an author's editor shows: lines counted by line feeds, columns in
// characters up to the bad byte, no column for a byte order mark.
TEST(Utf8, DescribesTheFirstBadSequenceWhereAnEditorShowsIt) {
  EXPECT_EQ(utf8_error("plain ascii"), std::nullopt);
  EXPECT_EQ(utf8_error("\xD0\x9F\xD1\x80\xD0\xB8\xE2\x80\x94\xF0\x9F\x98\x80"), std::nullopt);
  struct Case {
    std::string text;
    std::string description;
  };
  const Case cases[] = {
      {"ab\xE2\x80", "строка 1, столбец 3: текст обрывается посреди символа UTF-8"},
      {"a\xE2\x28\xA1", "строка 1, столбец 2: недопустимая последовательность UTF-8"},
      {"a\xF0\x9F\x28", "строка 1, столбец 2: недопустимая последовательность UTF-8"},
      {"\xED\xA0\x80", "строка 1, столбец 1: недопустимая последовательность UTF-8"},
      {"\xC0\xAF", "строка 1, столбец 1: недопустимая последовательность UTF-8"},
      // "Каталог" saved as Windows-1251 on the second line.
      {"{\n\"name\":\"\xCA\xE0\xF2\xE0\xEB\xEE\xE3\"}", "строка 2, столбец 9: недопустимая последовательность UTF-8"},
      // Letters of two, three and four bytes are one column each.
      {"{\"ё—😀\xFF\"}", "строка 1, столбец 6: недопустимая последовательность UTF-8"},
      {"\r\n\r\nёж\xE0", "строка 3, столбец 3: текст обрывается посреди символа UTF-8"},
      {"\xEF\xBB\xBF{\xFF}", "строка 1, столбец 2: недопустимая последовательность UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(utf8_error(c.text), c.description);
  }
}

TEST_F(Requests, CancellingWhileWaitingForTheAnswerEndsAtOnce) {
  std::promise<void> arrived;
  net.handle("https://github.com/wait", [&](const httplib::Request& req, httplib::Response& res) {
    arrived.set_value();
    net.send_answer(req, res, Answer{.body = "late", .delay = 60s});
  });
  auto fetch = std::async(std::launch::async, [&] { return text("https://github.com/wait"); });
  arrived.get_future().wait();
  auto r = test::cancel_promptly(token, fetch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::cancelled);
}

TEST_F(Requests, CancellingWhileReadingTheBodyEndsAtOnce) {
  net.script("https://github.com/stall", {Answer{.body = std::string(100'000, 'x'), .stall_after = 50'000}});
  auto response = http_get(client, "https://github.com/stall", UrlPolicy::AllowedHosts, {}, kTimeout, token);
  ASSERT_TRUE(response);
  std::atomic<std::size_t> received = 0;
  std::promise<void> half;
  bool signalled = false;
  auto reader = std::async(std::launch::async, [&] {
    return response->read_body(
        [&](std::string_view piece) {
          received += piece.size();
          if (received >= 50'000 && !signalled) {
            signalled = true;
            half.set_value();
          }
          return true;
        },
        token);
  });
  half.get_future().wait();
  auto end = test::cancel_promptly(token, reader);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, TransportFailure::Kind::cancelled);
}

TEST_F(Requests, ManyThreadsShareOneClient) {
  for (int i = 0; i < 20; ++i)
    net.serve("https://github.com/f" + std::to_string(i), std::string(1000 + i, 'a' + i % 26));
  std::vector<std::future<bool>> jobs;
  for (int t = 0; t < 8; ++t) {
    jobs.push_back(std::async(std::launch::async, [&, t] {
      for (int round = 0; round < 10; ++round) {
        int i = (t * 7 + round) % 20;
        auto r = get_bytes(client, "https://github.com/f" + std::to_string(i), kTimeout, kLimit,
                           UrlPolicy::AllowedHosts, token);
        if (!r || *r != std::string(1000 + i, 'a' + i % 26)) return false;
      }
      return true;
    }));
  }
  for (auto& j : jobs) EXPECT_TRUE(j.get());
}

}  // namespace
}  // namespace vexa::http

namespace vexa::http {
namespace {

TEST(Client, SendsOtherMethodsWithoutFollowingRedirects) {
  test::FakeNetwork net;
  HttpClient client(net.overrides());
  CancelToken token;
  net.script("https://auth.example/authserver/authenticate",
             {Answer{.status = 307, .body = "{}", .headers = {{"Location", "/elsewhere"}}}});
  auto r = client.send(HttpRequest{.method = "POST",
                                   .url = "https://auth.example/authserver/authenticate",
                                   .headers = {{"Content-Type", "application/json"}},
                                   .body = std::string("{\"username\":\"a\"}"),
                                   .timeout = std::chrono::seconds(5)},
                       token);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 307);
  EXPECT_EQ(r->header("location"), "/elsewhere");
  auto seen = net.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"username\":\"a\"}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST(Client, FixedHostToAddressRoute) {
  test::FakeNetwork net;
  NetworkOverrides trust_only{.connect_to = {}, .ca_file = net.ca_file()};
  const std::string route = "auth.example:" + std::to_string(net.port()) + ":127.0.0.1";
  HttpClient client(trust_only,
                    ClientOptions{.connect_timeout = test::scaled(std::chrono::seconds(3)), .resolve = {route}});
  net.serve("https://auth.example/status", "up");
  CancelToken token;
  auto r = get_text(client, "https://auth.example:" + std::to_string(net.port()) + "/status", std::nullopt,
                    test::scaled(std::chrono::seconds(5)), 100, UrlPolicy::AnyHttps, token);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "up");
}

// Answers one plain-HTTP connection on 127.0.0.1 with bytes written as they stand, for
// answers no well-behaved server library would send.
class RawAnswer {
 public:
  // `reset`: once the request is read (and the answer written), the connection is reset
  // instead of closed.
  explicit RawAnswer(std::string answer, bool reset = false) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(addr.sin_port);
    server_ = std::thread([this, reset] {
      int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      timeval limit{.tv_sec = 5, .tv_usec = 0};  // never outwait a client that went astray
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char request[4096];
      (void)::read(conn, request, sizeof request);
      (void)::write(conn, answer_.data(), answer_.size());
      if (reset) {
        linger abort{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(conn);
        return;
      }
      ::shutdown(conn, SHUT_WR);
      while (::read(conn, request, sizeof request) > 0) {
      }
      ::close(conn);
    });
  }
  ~RawAnswer() {
    ::shutdown(listener_, SHUT_RDWR);
    server_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::uint16_t port() const { return port_; }

 private:
  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread server_;
};

TEST(Client, FoldedHeaderLinesContinueThePreviousHeader) {
  // A continuation line of blanks alone once ended the process.
  RawAnswer server(
      "HTTP/1.1 200 OK\r\nX-Note: one\r\n two\r\n \t \r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  HttpClient client;
  CancelToken token;
  HttpRequest request;
  request.url = server.url();
  request.timeout = std::chrono::seconds(5);
  auto r = client.send(request, token);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status(), 200);
  EXPECT_EQ(r->header("x-note"), "one two");
  EXPECT_EQ(r->content_length(), 2u);
}

// A loopback port that nothing listens on.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "no loopback port";
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The Latin-script words of a text once each of `known` (the host, say) is taken out.
std::vector<std::string> latin_words(std::string text, std::initializer_list<std::string_view> known) {
  for (const std::string_view k : known) {
    for (auto at = text.find(k); !k.empty() && at != std::string::npos; at = text.find(k)) text.erase(at, k.size());
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  return words;
}

// What the player reads when the connection to github.com failed for `why`.
UserError unavailable(std::string_view why) {
  return user_error(ErrorCode::github_unavailable, "Сервер недоступен",
                    fmt::format("Не удалось подключиться к github.com: {}", why));
}

// The file the player is told to check is the one the client reads: its own where it has
// one, else the bundle libcurl was built to read.
TEST(TransportFailures, TheTrustStoreFileIsTheClientsOwnElseLibcurlsBuiltInBundle) {
  test::TempDir dir;
  EXPECT_EQ(HttpClient(NetworkOverrides{{}, dir / "own.pem"}).trust_store_file(), (dir / "own.pem").string());
  const auto built_in = HttpClient().trust_store_file();
  ASSERT_TRUE(built_in);
  EXPECT_TRUE(std::filesystem::path(*built_in).is_absolute()) << *built_in;
}

TEST(TransportFailures, ThePlayerReadsRussianWordsAndTheLogKeepsLibcurlsText) {
  test::FakeNetwork net;
  test::TestCa stranger;  // signs nothing the client trusts
  test::TempDir dir;
  const auto stranger_ca = dir / "stranger.pem";
  {
    std::ofstream out(stranger_ca);
    out << stranger.ca_pem();
  }
  const std::string far_host = std::string(70, 'a') + ".invalid";  // fails in the local resolver
  const std::string no_bundle = (dir / "no-such-bundle.pem").string();
  // The one raw server a case may run, and the route to it.
  std::unique_ptr<RawAnswer> raw;
  auto raw_server = [&](std::string answer, bool reset = false) {
    raw = std::make_unique<RawAnswer>(std::move(answer), reset);
    return NetworkOverrides{{"::127.0.0.1:" + std::to_string(raw->port())}, net.ca_file()};
  };
  std::string proxy;  // https_proxy of a case, empty for none

  struct Case {
    std::string name;
    std::function<NetworkOverrides()> route;  // starts what the case needs; the client's route
    UserError want;
    std::string libcurl_words;  // what the log line keeps
    std::string url = "https://github.com/file.json";
    std::chrono::milliseconds timeout = kTimeout;
    std::vector<std::string> resolve{};  // the client's fixed routes
  };
  // A name whose first address (127.0.0.2) refuses and whose second is the server on `port`.
  auto second_address = [](std::uint16_t port) {
    return std::vector<std::string>{fmt::format("github.com:{}:127.0.0.2,127.0.0.1", port)};
  };
  auto at_port = [](std::uint16_t port) { return fmt::format("https://github.com:{}/file.json", port); };
  RawAnswer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");  // no TLS, behind a refusing address
  const Case cases[] = {
      {.name = "refused",
       .route =
           [&] {
             return NetworkOverrides{{"::127.0.0.1:" + std::to_string(closed_port())}, net.ca_file()};
           },
       .want = unavailable("сервер отклонил подключение"),
       .libcurl_words = "Couldn't connect to server"},
      {.name = "reset during the handshake",
       .route = [&] { return raw_server("", true); },
       .want = unavailable("соединение с сервером прервалось"),
       .libcurl_words = "Connection reset by peer"},
      {.name = "cut off in the body",
       .route =
           [&] {
             net.script("https://github.com/cut", {Answer{.body = std::string(5000, 'x'), .cut_after = 100}});
             return net.overrides();
           },
       .want = user_error(ErrorCode::github_unavailable, "Ошибка чтения ответа", "Соединение с сервером прервалось."),
       .libcurl_words = "transfer closed",
       .url = "https://github.com/cut"},
      {.name = "timed out",
       .route =
           [&] {
             net.script("https://github.com/slow", {Answer{.body = "late", .delay = 5s}});
             return net.overrides();
           },
       .want = user_error(ErrorCode::github_unavailable, "Сервер не отвечает", "github.com не ответил вовремя."),
       .libcurl_words = "timed out",
       .url = "https://github.com/slow",
       .timeout = 300ms},
      {.name = "name not found",
       .route = [] { return NetworkOverrides{}; },
       .want = user_error(ErrorCode::offline, "Нет подключения к интернету",
                          "Не удалось найти сервер " + far_host + ". Похоже, нет интернета или не работает DNS."),
       .libcurl_words = "Could not resolve host",
       .url = "https://" + far_host + "/x"},
      {.name = "certificate of an unknown authority",
       .route =
           [&] {
             return NetworkOverrides{net.overrides().connect_to, stranger_ca};
           },
       .want = unavailable("сертификат сервера не прошёл проверку"),
       .libcurl_words = "SSL certificate problem"},
      // The first address's refusal is still the system's last error number when the
      // second address fails its handshake.
      {.name = "a refusing address, then a certificate of an unknown authority",
       .route =
           [&] {
             return NetworkOverrides{{}, stranger_ca};
           },
       .want = unavailable("сертификат сервера не прошёл проверку"),
       .libcurl_words = "SSL certificate problem",
       .url = at_port(net.port()),
       .resolve = second_address(net.port())},
      {.name = "a refusing address, then no TLS on the other end",
       .route =
           [&] {
             return NetworkOverrides{{}, net.ca_file()};
           },
       .want = unavailable("не удалось установить защищённое соединение"),
       .libcurl_words = "wrong version number",
       .url = at_port(plain.port()),
       .resolve = second_address(plain.port())},
      {.name = "a bundle of trusted authorities that cannot be read",
       .route =
           [&] {
             return NetworkOverrides{net.overrides().connect_to, no_bundle};
           },
       // This computer's to mend, not the connection's: the title and the advice say so, and
       // name the file.
       .want = with_hint(user_error(ErrorCode::github_unavailable, "Не читается файл сертификатов",
                                    "Не удалось подключиться к github.com: файл доверенных сертификатов этого "
                                    "компьютера не читается — переустановите системный пакет ca-certificates или "
                                    "проверьте файл " +
                                        no_bundle),
                         "Дело не в подключении к интернету: после переустановки пакета ca-certificates "
                         "повторите попытку."),
       .libcurl_words = "error setting certificate"},
      {.name = "no TLS on the other end",
       .route = [&] { return raw_server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); },
       .want = unavailable("не удалось установить защищённое соединение"),
       .libcurl_words = "wrong version number"},
      {.name = "a proxy that refuses to pass the request on",
       .route =
           [&] {
             raw = std::make_unique<RawAnswer>("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
             proxy = "http://127.0.0.1:" + std::to_string(raw->port());
             return net.overrides();
           },
       .want = unavailable("прокси-сервер не найден или отказал в подключении"),
       .libcurl_words = "CONNECT tunnel failed, response 403"},
      {.name = "a proxy whose name is not found",
       .route =
           [&] {
             proxy = "http://" + far_host + ":3128";
             return net.overrides();
           },
       .want = unavailable("прокси-сервер не найден или отказал в подключении"),
       .libcurl_words = "Could not resolve proxy"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy.clear();
    auto logger = std::make_shared<Logger>(RedactionSources{});
    HttpClient client(c.route(), ClientOptions{.resolve = c.resolve}, logger);
    CancelToken token;
    Result<std::string> r;
    {
      test::EnvVar https_proxy("https_proxy", proxy.empty() ? nullptr : proxy.c_str());
      test::EnvVar no_proxy("no_proxy", nullptr);
      test::EnvVar no_proxy_upper("NO_PROXY", nullptr);
      r = get_text(client, c.url, std::nullopt, c.timeout, kLimit, UrlPolicy::AnyHttps, token);
    }
    raw.reset();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.want.code);
    EXPECT_EQ(r.error().title, c.want.title);
    EXPECT_EQ(r.error().message, c.want.message);
    if (c.want.hint) {
      EXPECT_EQ(r.error().hint, c.want.hint);
    }
    // Besides the host and a package to install, "DNS" is the only Latin word the player
    // reads.
    EXPECT_THAT(latin_words(r.error().message, {Url::parse(c.url)->host(), no_bundle, "ca-certificates"}),
                ::testing::Each(::testing::StrEq("DNS")));

    bool logged = false;
    for (const auto& e : logger->recent_log_entries()) {
      logged = logged || (e.level == "warn" && e.scope == "http" && e.message.find(c.url) != std::string::npos &&
                          e.message.find(c.libcurl_words) != std::string::npos);
    }
    EXPECT_TRUE(logged) << "no log line with \"" << c.libcurl_words << "\"";
  }
}

}  // namespace
}  // namespace vexa::http
