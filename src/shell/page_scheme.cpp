/*
 * Answers the page's custom scheme from the asset table compiled into the program, and loads the
 * page into a web view. Each request is checked against the page origin, resolved by
 * serve_page_path, and turned into a WebKit response with its status and headers. Other serve
 * callbacks can reuse page_response and finish_page_request.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/app_config.h"
#include "lib/page_server.h"
#include "page_assets/page_assets.h"

namespace vexa::shell {

namespace {

std::string page_url(std::string_view path) { return fmt::format("{}{}", app_config::kPageOrigin, path); }

}  // namespace

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  // The trailing slash stops an origin that merely begins with the same text from matching.
  return std::string_view(uri).starts_with(page_url("/"));
}

PageResponse page_response(WebKitURISchemeRequest* request) {
  if (!is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
    return PageResponse{404, "text/plain; charset=utf-8", "Not found", {}};
  }
  return serve_page_path(page_assets::files(), webkit_uri_scheme_request_get_path(request));
}

void finish_page_request(WebKitURISchemeRequest* request, PageResponse page) {
  // The body moves to the heap and is freed by the GBytes free function when the last reference to
  // the bytes drops, so it is never copied.
  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  // WebKit wants the bare MIME type here; the page's files are all UTF-8.
  const std::string mime = page.content_type.substr(0, page.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  // Only this function's own references are dropped, after the request has been finished with the
  // response.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void register_page_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve) {
  if (!serve)
    serve = [](WebKitURISchemeRequest* request, gpointer) { finish_page_request(request, page_response(request)); };
  const std::string scheme(app_config::kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void load_page(WebKitWebView* view) {
  const std::string entry = inline_entry_document(page_assets::files());
  // The inline document gets the page's /index.html address as its base, so its relative asset
  // requests still go through the scheme; with no inline document, the page itself is fetched
  // through the scheme.
  if (!entry.empty()) webkit_web_view_load_html(view, entry.c_str(), page_url("/index.html").c_str());
  else webkit_web_view_load_uri(view, page_url("/index.html").c_str());
}

}  // namespace vexa::shell
