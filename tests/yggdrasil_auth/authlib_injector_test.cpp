// authlib-injector from the community site or the public mirror, over the fake network:
// which source is used, when the jar on disk is trusted, and how stalls, endless bodies,
// redirects and wrong digests end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "yggdrasil_auth/authlib_injector.h"

namespace vexa::auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Answer;

// kSiteJar is the metadata address with "?download=1" added. seen() compares whole addresses, so
// the two are counted apart.
const std::string kSite = "https://vexacraft.example";
const std::string kSiteMeta = kSite + "/api/launcher/authlib-injector";
const std::string kSiteJar = kSiteMeta + "?download=1";
const std::string kMirrorMeta = "https://mirror.example/artifact/latest.json";
const std::string kMirrorJar = "https://mirror.example/artifact/55/authlib-injector-1.2.5.jar";

class Injector : public ::testing::Test {
 protected:
  // The fake network stands in for every address below, and each test shapes it through net before
  // calling ensure().
  Injector() {
    // Generous limits: a loaded machine must not turn a good answer into a failure. The
    // stall cases shorten the one limit they test.
    options.mirror_metadata_url = kMirrorMeta;
    options.metadata_timeout = std::chrono::seconds(20);
    options.stall_limit = std::chrono::seconds(20);
    options.download_timeout = std::chrono::seconds(60);
    options.metadata_limit = 4096;
    options.jar_limit = 64 * 1024;
    // The doubled slash checks that the launcher joins addresses without "//". The first test
    // expects exactly one request to kSiteMeta.
    endpoint.request_site_url = kSite + "//";
    endpoint.client = client;
  }

  // Every call uses the same shared folder, so a call sees the jar left by the calls before it.
  Result<fs::path> ensure(const CancelToken& token = CancelToken()) {
    return ensure_authlib_injector(shared(), endpoint, *client, logger, token, options);
  }
  fs::path shared() const { return dir / "shared"; }
  fs::path jar() const { return shared() / "authlib-injector.jar"; }
  // Requests to exactly this address, query included.
  std::size_t seen(const std::string& url) const {
    // Counts every request the fake network has recorded that exactly matches `url`.
    std::size_t n = 0;
    for (const auto& r : net.requests()) n += r.url() == url;
    return n;
  }
  // The three jar addresses these tests serve. A fetch from any other address is not counted.
  std::size_t downloads() const { return seen(kSiteJar) + seen(kMirrorJar) + seen("https://cdn.example/injector.jar"); }
  void site_says(const std::string& url, const std::string& sha256) {
    net.serve(kSiteMeta, json{{"downloadUrl", url}, {"sha256", sha256}, {"version", "1.2.5"}}.dump());
  }
  // With no digest, "checksums" is JSON null, the shape the refusal cases below rely on.
  void mirror_says(const std::optional<std::string>& sha256) {
    json meta{{"build_number", 55}, {"download_url", kMirrorJar}};
    meta["checksums"] = sha256 ? json{{"sha256", *sha256}} : json(nullptr);
    net.serve(kMirrorMeta, meta.dump());
  }
  // Used to send upper-case digests. The cases that pass with them show that digests are compared
  // without regard to letter case.
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  test::FakeNetwork net;
  std::shared_ptr<const http::HttpClient> client = std::make_shared<const http::HttpClient>(net.overrides());
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  AuthEndpointStatus endpoint;
  InjectorOptions options;
  // 20,000 bytes, well under jar_limit (64 × 1024 = 65,536), so size never decides these cases.
  const std::string body = test::random_bytes(20'000, 7);
  const std::string digest = test::sha256_hex(body);
};

TEST_F(Injector, SiteEndpointIsDownloadedOnceThenTrustedByItsDigest) {
  // The metadata names another host, yet the body read back and the download count show the jar
  // came from kSiteJar.
  site_says("https://elsewhere.example/api/launcher/authlib-injector/latest", upper(digest));
  net.serve(kSiteJar, body);
  auto path = ensure();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, jar());
  EXPECT_EQ(test::read_file(jar()), body);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(seen(kSiteMeta), 1u);  // no "//" in the address

  ASSERT_TRUE(ensure());
  EXPECT_EQ(downloads(), 1u);
  // The mirror is not asked while the site gives a digest.
  EXPECT_TRUE(seen(kMirrorMeta) == 0);

  // A jar that no longer matches the published digest is replaced.
  test::write_file(jar(), "tampered");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(test::read_file(jar()), body);
  EXPECT_EQ(downloads(), 2u);
}

TEST_F(Injector, DownloadAddressElsewhereIsUsedAsItStands) {
  site_says("https://cdn.example/injector.jar", digest);
  net.serve("https://cdn.example/injector.jar", body);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(seen("https://cdn.example/injector.jar"), 1u);
}

TEST_F(Injector, WrongDigestFailsAndKeepsTheOldJar) {
  test::write_file(jar(), "old jar");
  // 64 'a' characters is a digest of the right length that cannot match the body. The failed check
  // must leave the earlier file untouched.
  site_says(kSiteMeta, std::string(64, 'a'));
  net.serve(kSiteJar, body);
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, ErrorCode::integrity);
  EXPECT_EQ(path.error().title, "Ошибка контрольной суммы authlib-injector");
  EXPECT_EQ(path.error().message, "Ожидалось " + std::string(64, 'a') + ", получено " + digest);
  EXPECT_EQ(test::read_file(jar()), "old jar");
}

// The order of steps below matters: each ensure() builds on the jar and trust left by the one
// before.
TEST_F(Injector, WithoutADigestOnlyAJarVerifiedBeforeIsUsed) {
  // The site is down; the mirror names a build but no digest.
  mirror_says(std::nullopt);
  net.serve(kMirrorJar, body);
  auto refused = ensure();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::integrity);
  EXPECT_EQ(refused.error().title, "Не удалось проверить authlib-injector.jar");
  EXPECT_EQ(downloads(), 0u);

  // A jar that nobody verified is no better.
  test::write_file(jar(), body);
  EXPECT_FALSE(ensure());

  // With the digest the jar is verified once, and trusted later while unchanged.
  mirror_says(digest);
  // The digest confirms the jar once. After that the unchanged file is trusted even when the
  // mirror gives no digest and no network answers.
  ASSERT_TRUE(ensure());
  mirror_says(std::nullopt);
  ASSERT_TRUE(ensure());
  net.stop();
  ASSERT_TRUE(ensure());
  // One extra byte breaks that trust. With nothing answering, the failure is a download failure,
  // not an integrity one.
  test::write_file(jar(), body + "x");
  auto changed = ensure();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().title, "Не удалось получить authlib-injector.jar");
  EXPECT_EQ(changed.error().message, "Ни сайт авторизации, ни зеркало mirror.example не ответили.");
  EXPECT_EQ(changed.error().code, ErrorCode::download_failed);
}

TEST_F(Injector, MirrorWithADigestServesWhenTheSiteCannot) {
  // A redirect on the site's metadata counts as the site failing, so the mirror's jar and digest
  // are used.
  net.script(kSiteMeta, {Answer::redirect(kSite + "/moved")});
  mirror_says(upper(digest));
  net.serve(kMirrorJar, body);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(seen(kMirrorJar), 1u);
}

// A plain-HTTP site address is not asked for a digest, so the jar comes from the mirror.
TEST_F(Injector, PlainHttpRouteGivesNoDigest) {
  endpoint.request_site_url = "http://127.0.0.2";
  mirror_says(digest);
  net.serve(kMirrorJar, body);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(seen(kMirrorJar), 1u);
}

TEST_F(Injector, StallsEndlessBodiesAndRedirectsFailClearly) {
  // Metadata that stalls or never ends leaves no source.
  net.script(kSiteMeta,
             {Answer{.body = json{{"downloadUrl", kSiteMeta}, {"sha256", digest}}.dump(), .stall_after = 10}});
  // Sends 16 KiB chunks forever, far past metadata_limit (4096), so the mirror gives no source
  // either.
  net.handle(kMirrorMeta, [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      const std::string piece(16 * 1024, ' ');
      return sink.write(piece.data(), piece.size());
    });
  });
  // Shortened only for this step and restored below, so the later steps run with the generous
  // limit.
  options.metadata_timeout = std::chrono::seconds(1);
  auto none = ensure();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().title, "Не удалось получить authlib-injector.jar");
  options.metadata_timeout = std::chrono::seconds(20);

  site_says(kSiteMeta, digest);
  // Endless 16 KiB chunks pass jar_limit on the fifth one (4 × 16384 = 65,536).
  net.handle(kSiteJar, [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/java-archive", [](std::size_t, httplib::DataSink& sink) {
      const std::string piece(16 * 1024, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  auto endless = ensure();
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().code, ErrorCode::download_failed);
  EXPECT_EQ(endless.error().title, "Ошибка загрузки authlib-injector");

  net.script(kSiteJar, {Answer{.body = body, .stall_after = 100}});
  // The stalled body ends by the stall limit, not by the 60-second download timeout.
  options.stall_limit = std::chrono::seconds(1);
  auto stalled = ensure();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().code, ErrorCode::download_failed);

  // The jar's redirect is not followed: the message names the 302 and the jar's address, and no
  // jar is left on disk.
  net.script(kSiteJar, {Answer::redirect("https://cdn.example/injector.jar")});
  auto moved = ensure();
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "HTTP 302 при загрузке " + kSiteJar);
  EXPECT_FALSE(fs::exists(jar()));
}

// Cancelled before the call, so neither the metadata nor the jar is fetched.
TEST_F(Injector, CancelledOperationDownloadsNothing) {
  site_says(kSiteMeta, digest);
  net.serve(kSiteJar, body);
  CancelToken token;
  token.set_cancelled();
  auto cancelled = ensure(token);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
  EXPECT_EQ(downloads(), 0u);
}

}  // namespace
}  // namespace vexa::auth
