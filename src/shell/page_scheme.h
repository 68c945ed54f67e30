#pragma once
// The embedded page under its own scheme: requests for the page's origin are answered
// from the table compiled into the program, with the page's headers; anything else is
// not found.
#include <webkit2/webkit2.h>

#include "lib/page_server.h"

namespace vexa::shell {

// Whether `uri` lies under the page's origin.
bool is_page_uri(const char* uri);

// Registers the page's scheme on `context`: secure, open to CORS within the page's
// origin, and answered from the table, or by `serve` when one is given.
void register_page_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve = nullptr);

// What the table answers to `request`: the embedded file it names, or not found.
PageResponse page_response(WebKitURISchemeRequest* request);

// Answers `request` with `page`.
void finish_page_request(WebKitURISchemeRequest* request, PageResponse page);

// Loads the page into `view`. Its entry document travels with the load (as a request
// through the scheme it costs the web process a round trip and some 50 ms more before
// its first script), its content-security policy heading it; its two files come
// through the scheme.
void load_page(WebKitWebView* view);

}  // namespace vexa::shell
