#include "http/curl_lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/client.h"
#include "http/url.h"
#include "support/files.h"

namespace vexa::http {
namespace {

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

struct MissingCase {
  const char* library;
  const char* detail;
};

class CurlLibraryMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(CurlLibraryMissing, IsReportedInRussianWithWhatToDo) {
  auto opened = curl::open_library(GetParam().library);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(std::string("Не удалось загрузить сетевую библиотеку ") + GetParam().library),
            std::string::npos)
      << opened.error();
  EXPECT_NE(opened.error().find(GetParam().detail), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("установите пакет libcurl4 или переустановите лаунчер"), std::string::npos)
      << opened.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlLibraryMissing,
                         ::testing::Values(MissingCase{"libvexa-no-such-curl.so.4", "libvexa-no-such-curl.so.4"},
                                           // a real library, but not curl
                                           MissingCase{"libz.so.1", "в ней нет функции curl_global_init"}));

}  // namespace
}  // namespace vexa::http
