#pragma once
// Serves the page that is compiled into the program: a table of brotli-compressed
// files, each decompressed when asked for and sent with the content-security policy.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/app.js", ...
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t size = 0;               // decompressed length
  std::string_view script_hash = {};  // base64 SHA-256 of its one inline script, if any
};

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The response for a request path ("/" is the index document). A path outside the
// table gets 404; a file that does not decompress to its recorded size gets 500.
PageResponse serve_page_path(std::span<const EmbeddedFile> files, std::string_view path);

// The index document as the window loads it directly, without a request and so without
// response headers: its content-security policy heads it as a meta element, ahead of
// everything it holds. Empty when there is no index document or it has no "<head>".
std::string inline_entry_document(std::span<const EmbeddedFile> files);

}  // namespace vexa
