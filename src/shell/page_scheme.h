#pragma once
// The embedded page under its own scheme: requests for the page's origin are answered
// from the table compiled into the program, with the page's headers; anything else is
// not found.
#include <webkit2/webkit2.h>

namespace vexa::shell {

// Whether `uri` lies under the page's origin.
bool is_page_uri(const char* uri);

// A handler for webkit_web_context_register_uri_scheme.
void serve_page_request(WebKitURISchemeRequest* request, gpointer unused);

}  // namespace vexa::shell
