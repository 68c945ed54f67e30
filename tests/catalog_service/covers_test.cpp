// Covers: recognising images, the data address, and the cover cache against the fake network.
#include <gtest/gtest.h>

#include <string>

#include "catalog_service/covers.h"
#include "hash/digest.h"
#include "http/client.h"
#include "log/logger.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

namespace fs = std::filesystem;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "body";

TEST(Covers, RecognisesImagesByTheirFirstBytes) {
  struct Case {
    std::string body;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {std::string("\x89PNGxxxx", 8), "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", std::nullopt},
      {"RIFF1234WEBP", "image/webp"},
      {"RIFF1234WEB", std::nullopt},
      {"RIFF1234WAVE", std::nullopt},
      {"GIF89a.......", std::nullopt},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", std::nullopt},
      {"<!DOCTYPE html><html></html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cover_media_type(c.body), c.type) << c.body;

  EXPECT_EQ(hash::base64_encode(""), "");
  EXPECT_EQ(hash::base64_encode("f"), "Zg==");
  EXPECT_EQ(hash::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(hash::base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(hash::base64_encode("\xFF\xFE\xFD"), "//79");
  EXPECT_EQ(cover_data_url("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
  // Large bodies are encoded in pieces; the pieces must join seamlessly.
  const std::string big = test::random_bytes(3 * 1024 * 1024 + 7, 5);
  const std::string encoded = hash::base64_encode(big);
  EXPECT_EQ(encoded.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(encoded.substr(0, 8), hash::base64_encode(big.substr(0, 6)));
}

class CoverCache : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  http::HttpClient client{net.overrides()};
  test::TempDir data;
  CancelToken token;
  Logger logger{RedactionSources{}};

  std::optional<std::string> load(const std::optional<std::string>& cover) {
    return load_pack_cover(data.path(), client, cover, "Owner/Pack", "dev", token, logger);
  }
};

TEST_F(CoverCache, AddressesFromTheRepositoryOrGivenWhole) {
  net.serve("https://raw.githubusercontent.com/Owner/Pack/dev/img/cover.png", kPng);
  net.serve("https://github.com/o/p/raw/cover.webp", "RIFF1234WEBP");
  EXPECT_EQ(load("img/cover.png"), *cover_data_url(kPng));
  EXPECT_EQ(load("HTTPS://github.com/o/p/raw/cover.webp"), "data:image/webp;base64,UklGRjEyMzRXRUJQ");
  EXPECT_EQ(load(std::nullopt), std::nullopt);

  const auto file = cover_cache_file(data.path(), "https://raw.githubusercontent.com/Owner/Pack/dev/img/cover.png");
  EXPECT_EQ(file.parent_path(), data / "cache" / "covers");
  EXPECT_EQ(file.filename().string().size(), 64u + 4u);
  EXPECT_EQ(test::read_file(file),
            "{\n  \"url\": \"https://raw.githubusercontent.com/Owner/Pack/dev/img/cover.png\",\n  \"dataUrl\": \"" +
                *cover_data_url(kPng) + "\"\n}");

  // A path the repository rules refuse is neither fetched nor looked up.
  net.forget_requests();
  EXPECT_EQ(load("../secret.png"), std::nullopt);
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(CoverCache, TheLastGoodCopyServesWhenTheDownloadFails) {
  const std::string url = "https://raw.githubusercontent.com/Owner/Pack/dev/cover.png";
  net.serve(url, kPng);
  const auto first = load("cover.png");
  ASSERT_TRUE(first);

  // Not an image: no cover, and the copy stays as it was.
  net.serve(url, "<html>rate limited</html>");
  EXPECT_EQ(load("cover.png"), std::nullopt);
  net.script(url, {test::Answer::status_only(500)});
  EXPECT_EQ(load("cover.png"), first);
  net.serve(url, std::string("\xFF\xD8\xFF", 3) + std::string(5 * 1024 * 1024 - 2, 'x'));  // one byte over
  EXPECT_EQ(load("cover.png"), first);
  net.stop();
  EXPECT_EQ(load("cover.png"), first);

  // The copy is taken as stored, whatever address it names; without "dataUrl" it is none.
  const auto file = cover_cache_file(data.path(), url);
  test::write_file(file, R"({"url":"https://elsewhere/x.png","dataUrl":"data:image/png;base64,QQ=="})");
  EXPECT_EQ(load("cover.png"), "data:image/png;base64,QQ==");
  test::write_file(file, R"({"url":"x","dataUrl":null})");
  EXPECT_EQ(load("cover.png"), std::nullopt);
  EXPECT_EQ(load("never-seen.png"), std::nullopt);
}

// A copy that cannot be kept costs only the cover's next offline showing: the cover is
// still handed over, and the log tells why at the debug level, for the diagnostics.
TEST_F(CoverCache, ACopyThatCannotBeKeptIsToldAtTheDebugLevelOnly) {
  net.serve("https://raw.githubusercontent.com/Owner/Pack/dev/cover.png", kPng);
  test::write_file(data / "cache" / "covers", "a file where the cache folder belongs");
  EXPECT_EQ(load("cover.png"), *cover_data_url(kPng));

  const auto entries = logger.recent_log_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "debug");
  EXPECT_EQ(entries[0].scope, "catalog");
  EXPECT_NE(entries[0].message.find("covers"), std::string::npos) << entries[0].message;
}

}  // namespace
}  // namespace vexa::catalog
