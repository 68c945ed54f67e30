#include "http/curl_lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "auth_config/auth_config.h"
#include "auth_config/endpoint.h"
#include "github/repo_input.h"
#include "http/client.h"
#include "http/download.h"
#include "http/request.h"
#include "http/url.h"
#include "log/logger.h"
#include "storage/settings_update.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/missing_library.h"
#include "support/temp_dir.h"
#include "yggdrasil_auth/auth_store.h"
#include "yggdrasil_auth/game_route.h"
#include "yggdrasil_auth/sign_in.h"

namespace vexa::http {
namespace {

using namespace std::chrono_literals;

bool curl_mapped() { return test::library_mapped("libcurl.so"); }

// In a process of its own: once loaded, the library stays.
TEST(CurlLibrary, IsLoadedOnlyWhenAnAddressOrRequestFirstNeedsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int step = 1;
        if (curl_mapped()) std::exit(step);
        HttpClient client;
        ++step;
        if (curl_mapped()) std::exit(step);
        ++step;
        auto url = Url::parse("https://example.org/a");
        if (!url || url->host() != "example.org" || !curl_mapped()) std::exit(step);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The file the launcher names is the one the package it names installs, and it has every
// function of the table: a function added to the list that this libcurl lacks fails here, not on a
// player's machine.
TEST(CurlLibrary, TheListedFileHasEveryFunctionOfTheTable) {
  auto opened = curl::open_library(platform::kCurlLibrary.file);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(test::package_of_mapped_library(platform::kCurlLibrary.file), platform::kCurlLibrary.package);
#define VEXA_FOUND(name) EXPECT_NE(opened->name, nullptr) << "curl_" #name;
  VEXA_CURL_FUNCTIONS(VEXA_FOUND)
#undef VEXA_FOUND
}

struct MissingCase {
  const char* library;
  const char* detail;
};

class CurlLibraryMissing : public ::testing::TestWithParam<MissingCase> {};

// The loader's words, for the log: which file, or which function it lacks.
TEST_P(CurlLibraryMissing, SaysWhyItCannotBeOpened) {
  auto opened = curl::open_library(GetParam().library);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(GetParam().detail), std::string::npos) << opened.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlLibraryMissing,
                         ::testing::Values(MissingCase{"libvexa-no-such-curl.so.4", "libvexa-no-such-curl.so.4"},
                                           // a real library, but not curl
                                           MissingCase{"libz.so.1", "в ней нет функции curl_global_init"}));

constexpr const char* kMissingCurl = "libvexa-no-such-curl.so.4";

// A request, a download, a bare send, the addresses the player types in, a sign-in, the
// game's route at Play and the route's status, in a process whose libcurl cannot be opened.
int use_network_without_curl() {
  test::ChildChecks check;
  test::LibraryReports reports;
  curl::open_instead(kMissingCurl);
  const UserError want =
      with_hint(user_error(ErrorCode::library_missing, "Нет сетевой библиотеки",
                           "Не удалось открыть библиотеку libvexa-no-such-curl.so.4: без неё лаунчер не может "
                           "обращаться к сети."),
                "Установите пакет libcurl4 или переустановите лаунчер, затем перезапустите его: библиотека "
                "подключается только при запуске.");
  HttpClient client;
  CancelToken token;

  check.expect_error(get_text(client, "https://raw.githubusercontent.com/owner/pack/main/catalog.json", std::nullopt,
                              20s, 1024, UrlPolicy::AllowedHosts, token),
                     want, "a request");

  test::TempDir dir;
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  DownloadRequest request;
  request.mirrors = {"https://github.com/owner/pack/releases/download/v1/pack.zip"};
  request.target = dir / "pack.zip";
  request.attempts = 4;
  check.expect_error(download_file(
                         request, client, token, [](std::int64_t) {}, logger, clock),
                     want, "a download");
  // Nothing would change by another attempt.
  check.expect(clock.sleeps().empty() && logger.recent_log_entries().empty(), "a download retried");

  HttpRequest post;
  post.method = "POST";
  post.url = "https://auth.example.org/authserver/authenticate";
  auto sent = client.send(post, token);
  check.expect(!sent && sent.error().text == want.message,
               "a sent request: " + (sent ? "answered" : sent.error().text));

  // A saved catalogue's address is read by the same library before anything is fetched.
  check.expect_error(storage::normalize_catalog_url("https://github.com/owner/pack/blob/main/catalog.json"), want,
                     "a catalogue address");
  // So is a repository given by its address.
  check.expect_error(github::parse_repo_input("https://github.com/owner/pack", std::nullopt), want,
                     "a repository address");

  // The authentication server's address is read by it too: without it, neither the
  // sign-in nor the game may call that server insecure.
  test::TempDir data;
  auto endpoints = std::make_shared<auth::AuthEndpointCache>(std::make_shared<const HttpClient>(),
                                                             std::make_shared<Logger>(RedactionSources{}));
  const auth::AuthServices services{data.path(), std::make_shared<auth::AuthStore>(data.path(), logger), endpoints};
  check.expect_error(auth::sign_in(services, "alex", "secret"), want, "a sign-in");
  const auto endpoint = auth::resolve_auth_endpoint(*endpoints, auth::load_auth_config(data.path()), false);
  check.expect_error(auth::game_auth_route(endpoint, 17), want, "the game's route at Play");
  // The account card's route names the library too, not a server out of reach.
  const auto route = auth::serialize_endpoint_status(endpoint);
  check.expect(
      route.value("lastErrorKind", nlohmann::ordered_json()) == "library-missing" && route["lastError"] == want.text(),
      "the route's status: " + route.dump());

  reports.expect_named_once(check, kMissingCurl);
  return check.status();
}

TEST(CurlLibrary, OneThatCannotBeOpenedIsThePlayersErrorAtTheFirstRequestAndTheLogNamesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(use_network_without_curl()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexa::http
