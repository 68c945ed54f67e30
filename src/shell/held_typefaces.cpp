/*
 * Serves the page's scheme while holding back the page's embedded typefaces. When the style sheet
 * is served, each base64 data URL is decoded into held state and replaced by a numbered
 * held-typeface address. Requests for those addresses are parked with a reference until a one-shot
 * main-loop timer answers them all; any that arrive later are answered at once. All the state
 * lives in one static object that is used from the main thread.
 */
#include "shell/held_typefaces.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shell/page_scheme.h"

namespace vexa::shell {

namespace {

constexpr std::string_view kEmbedded = "url(data:font/woff2;base64,";
constexpr std::string_view kHeldPath = "/assets/held-typeface-";

struct Held {
  std::vector<std::string> typefaces;  // the style sheet's, decoded, by number
  // Requests parked with an extra reference; release() answers each one and then drops that
  // reference.
  std::vector<WebKitURISchemeRequest*> waiting;
  std::chrono::milliseconds hold{0};
  bool released = false;
};

Held& held() {
  static Held state;  // the main thread's alone, as the scheme's requests are
  return state;
}

// The style sheet with each embedded typeface named by an address of its own.
std::string name_typefaces(std::string_view css) {
  // Numbering restarts each time the sheet is served, so the indices match its latest copy: a
  // sheet with two embedded typefaces names "/assets/held-typeface-0.woff2" and
  // "/assets/held-typeface-1.woff2".
  held().typefaces.clear();
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = css.find(kEmbedded); at != std::string_view::npos; at = css.find(kEmbedded, from)) {
    const std::size_t data = at + kEmbedded.size();
    const std::size_t end = css.find(')', data);
    // A data URL with no closing parenthesis ends the scan; it and the rest of the sheet are
    // copied unchanged.
    if (end == std::string_view::npos) break;
    gsize length = 0;
    guchar* bytes = g_base64_decode(std::string(css.substr(data, end - data)).c_str(), &length);
    held().typefaces.emplace_back(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    out += css.substr(from, at - from);
    out += fmt::format("url({}{}.woff2)", kHeldPath, held().typefaces.size() - 1);
    from = end + 1;
  }
  out += css.substr(from);
  return out;
}

void answer_typeface(WebKitURISchemeRequest* request) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::size_t n = 0;
  // The number follows the prefix; a name that isn't a number, or a number at or past the decoded
  // count, gets 404.
  const bool known = std::sscanf(std::string(path.substr(kHeldPath.size())).c_str(), "%zu.woff2", &n) == 1 &&
                     n < held().typefaces.size();
  finish_page_request(request, known ? PageResponse{200, "font/woff2", held().typefaces[n], {}}
                                     : PageResponse{404, "text/plain; charset=utf-8", "Not found", {}});
}

gboolean release(gpointer) {
  held().released = true;
  for (WebKitURISchemeRequest* request : held().waiting) {
    answer_typeface(request);
    g_object_unref(request);
  }
  held().waiting.clear();
  std::printf("VEXA_SHELL typeface-released\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (is_page_uri(webkit_uri_scheme_request_get_uri(request)) && path.starts_with(kHeldPath)) {
    if (held().released) {
      answer_typeface(request);
      return;
    }
    std::printf("VEXA_SHELL typeface-held %s\n", std::string(path).c_str());
    std::fflush(stdout);
    // Only the first parked request starts the timer. With a hold of 2000 ms, every request made
    // before the release waits for that single timer.
    if (held().waiting.empty()) g_timeout_add(static_cast<guint>(held().hold.count()), release, nullptr);
    held().waiting.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return;
  }
  PageResponse page = page_response(request);
  if (path == "/assets/app.css" && page.status == 200) page.body = name_typefaces(page.body);
  finish_page_request(request, std::move(page));
}

}  // namespace

void register_page_scheme_holding_typefaces(WebKitWebContext* context, std::chrono::milliseconds hold) {
  held().hold = hold;
  register_page_scheme(context, serve);
}

}  // namespace vexa::shell
