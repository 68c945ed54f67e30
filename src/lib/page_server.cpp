/*
 * Serves the page's embedded Brotli-compressed files by path, each with a Content-Security-Policy
 * built from the file's script hash. inline_entry_document reuses that lookup for "/index.html"
 * and copies its policy into a meta tag after "<head>". It returns an empty string when any step
 * fails.
 */
#include "lib/page_server.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include "commands/app_config.h"

namespace vexa {

namespace {

PageResponse plain(int status, std::string body) {
  PageResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

}  // namespace

PageResponse serve_page_path(std::span<const EmbeddedFile> files, std::string_view path) {
  // "/app.js?v=2#top" looks up "/app.js"; "" and "/" look up "/index.html".
  if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& file : files) {
    if (file.path != path) continue;
    std::string body(file.size, '\0');
    std::size_t decoded = body.size();
    auto* out = reinterpret_cast<std::uint8_t*>(body.data());
    // A file counts as damaged unless it decodes completely to exactly its recorded size.
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded, out) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file.size) {
      return plain(500, "Embedded file is damaged");
    }
    PageResponse r;
    r.content_type = std::string(file.mime);
    r.body = std::move(body);
    r.headers = {{"Content-Security-Policy", app_config::content_security_policy(file.script_hash)},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"}};
    return r;
  }
  return plain(404, "Not found");
}

std::string inline_entry_document(std::span<const EmbeddedFile> files) {
  PageResponse index = serve_page_path(files, "/index.html");
  // A missing or damaged index gives an empty document.
  if (index.status != 200) return {};
  std::string_view policy;
  for (const auto& [name, value] : index.headers)
    if (name == "Content-Security-Policy") policy = value;
  // The policy is the program's own text; anything that could end the attribute is refused.
  if (policy.empty() || policy.find_first_of("\"<>&") != std::string_view::npos) return {};
  const std::string_view head = "<head>";
  // Only the first exact "<head>" is used; the meta tag goes directly after it, before any other
  // head content.
  auto at = index.body.find(head);
  if (at == std::string::npos) return {};
  index.body.insert(at + head.size(),
                    fmt::format("\n<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">", policy));
  return std::move(index.body);
}

}  // namespace vexa
