/*
 * Tests the embedded page server. serve_page_path maps a request path to a decompressed file with
 * a Content-Security-Policy header, and inline_entry_document returns the index document with that
 * policy written into its head. pack builds hand-made EmbeddedFile lists by Brotli-compressing
 * text, while header and script_src read a header, or its script-src directive, out of a response.
 * The later tests run against the real page_assets::files().
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "commands/app_config.h"
#include "hash/digest.h"
#include "lib/page_server.h"
#include "page_assets/page_assets.h"

namespace vexa {
namespace {

std::vector<unsigned char> pack(std::string_view text) {
  // The buffer is the encoder's worst-case size plus slack. size is both the capacity passed in
  // and the compressed length handed back, so the vector is shrunk to it afterwards.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Returns the first header whose name matches exactly, or an empty string, so an absent header
// compares equal to "".
std::string header(const PageResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

// The query and fragment are ignored when choosing a file. A path that climbs with ".." is not
// found, and a file whose recorded size (99) differs from its decompressed length (14) gives 500.
TEST(PageServerTest, ServesDecompressedFilesWithThePolicyAndRefusesTheRest) {
  const std::string_view index_text = "<!doctype html><title>Т</title>";
  auto index = pack(index_text);
  auto script = pack("console.log(1)");
  std::vector<EmbeddedFile> files = {
      {"/index.html", "text/html; charset=utf-8", index, index_text.size()},
      {"/assets/app.js", "text/javascript; charset=utf-8", script, 14},
      {"/broken.js", "text/javascript", script, 99},
  };
  for (std::string_view path : {"/", "/index.html", "/?x=1", "/index.html#top"}) {
    auto r = serve_page_path(files, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, index_text);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(header(r, "Content-Security-Policy"), app_config::content_security_policy());
  }
  EXPECT_EQ(serve_page_path(files, "/assets/app.js").body, "console.log(1)");
  EXPECT_EQ(serve_page_path(files, "/assets/other.js").status, 404);
  EXPECT_EQ(serve_page_path(files, "/../index.html").status, 404);
  EXPECT_EQ(serve_page_path(files, "/broken.js").status, 500);
}

TEST(PageServerTest, PolicyListsItsDirectivesInOrder) {
  auto csp = app_config::content_security_policy();
  // Each directive must be found at or after the previous one, which fixes their order.
  std::size_t last = 0;
  for (std::string_view directive :
       {"default-src 'self'", "script-src 'self'", "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: https: http://", "font-src 'self' data:", "connect-src 'self'", "object-src 'none'",
        "frame-src 'none'", "base-uri 'none'"}) {
    auto at = csp.find(directive);
    ASSERT_NE(at, std::string::npos) << directive;
    EXPECT_GE(at, last);
    last = at;
  }
  EXPECT_NE(csp.find("http://localhost:* http://127.0.0.1:*"), std::string::npos);
  EXPECT_EQ(csp.find("sha256-"), std::string::npos);
}

std::string script_src(const PageResponse& r) {
  auto csp = header(r, "Content-Security-Policy");
  auto at = csp.find("script-src ");
  if (at == std::string::npos) return {};
  // For the last directive, find returns npos, and substr clamps the oversized length to the end
  // of the text.
  return csp.substr(at, csp.find(';', at) - at);
}

// The index document's one inline script runs by its hash; no other file of the page
// widens the policy.
TEST(PageServerTest, TheIndexDocumentAllowsItsOwnScriptByItsHashAlone) {
  auto files = page_assets::files();
  auto index = serve_page_path(files, "/");
  ASSERT_EQ(index.status, 200);
  const std::string open = "<script>";
  auto begin = index.body.find(open);
  ASSERT_NE(begin, std::string::npos);
  begin += open.size();
  auto end = index.body.find("</script>", begin);
  ASSERT_NE(end, std::string::npos);
  // A second "<script>" after the first one closes would break the one-hash policy.
  EXPECT_EQ(index.body.find(open, end), std::string::npos);
  // The hash covers exactly the bytes between the tags, base64-encoded, which is the form a
  // 'sha256-…' source names.
  const auto hash =
      vexa::hash::digest_base64(vexa::hash::Algorithm::Sha256, std::string_view(index.body).substr(begin, end - begin));
  EXPECT_EQ(script_src(index), "script-src 'self' 'sha256-" + hash + "'");
  for (std::string_view path : {"/assets/app.js", "/assets/app.css"})
    EXPECT_EQ(script_src(serve_page_path(files, path)), "script-src 'self'") << path;
}

TEST(PageServerTest, TheEmbeddedPageHasExactlyItsThreeFiles) {
  auto files = page_assets::files();
  ASSERT_EQ(files.size(), 3u);
  auto index = serve_page_path(files, "/");
  ASSERT_EQ(index.status, 200);
  // The index must reference both other files by their relative paths.
  EXPECT_NE(index.body.find("assets/app.js"), std::string::npos);
  EXPECT_NE(index.body.find("assets/app.css"), std::string::npos);
  for (std::string_view path : {"/assets/app.js", "/assets/app.css"}) {
    auto r = serve_page_path(files, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_FALSE(r.body.empty());
  }
}

// The window takes the index document with its load, without a response of its own: the
// policy then heads the document, ahead of everything it holds.
TEST(PageServerTest, TheDocumentLoadedWithoutARequestCarriesThePolicyFirst) {
  auto files = page_assets::files();
  auto served = serve_page_path(files, "/index.html");
  const auto document = inline_entry_document(files);
  const std::string meta = "<head>\n<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           header(served, "Content-Security-Policy") + "\">";
  auto at = document.find(meta);
  ASSERT_NE(at, std::string::npos) << document;
  EXPECT_EQ(document.find("<head>"), at);
  EXPECT_LT(at, document.find("<script"));
  EXPECT_NE(script_src(served).find("'sha256-"), std::string::npos);
  // Otherwise the very document that was served.
  std::string rest = document;
  // "<head>" is 6 characters, so this removes exactly the inserted newline and meta tag. Equality
  // then shows that nothing else was changed.
  rest.erase(at + 6, meta.size() - 6);
  EXPECT_EQ(rest, served.body);

  // A document without a head, or none at all, is loaded through its request instead.
  const std::string_view headless_text = "<!doctype html><p>x</p>";
  auto headless = pack(headless_text);
  std::vector<EmbeddedFile> without_head = {{"/index.html", "text/html", headless, headless_text.size()}};
  // An empty string is the sign to load the document through its request instead.
  EXPECT_EQ(inline_entry_document(without_head), "");
  EXPECT_EQ(inline_entry_document({}), "");
}

}  // namespace
}  // namespace vexa
