#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/app_config.h"
#include "lib/page_server.h"
#include "page_assets/page_assets.h"

namespace vexa::shell {

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  return std::string_view(uri).starts_with(fmt::format("{}/", app_config::kPageOrigin));
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  PageResponse page = is_page_uri(uri)
                          ? serve_page_path(page_assets::files(), webkit_uri_scheme_request_get_path(request))
                          : PageResponse{404, "text/plain; charset=utf-8", "Not found", {}};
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
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace vexa::shell
