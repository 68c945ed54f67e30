#pragma once
// Development builds only: the page with its typefaces held back until a test releases
// them, as a machine too busy to decode them in time has them late. The style sheet then
// names each of its embedded typefaces by an address of the page's scheme
// ("/assets/held-typeface-<n>.woff2"), and those requests wait.
#include <webkit2/webkit2.h>

namespace vexa::shell {

// Registers the page's scheme as register_page_scheme() does, with the typefaces held
// back; prints "VEXA_SHELL typeface-held <path>" for each request that waits.
void register_page_scheme_holding_typefaces(WebKitWebContext* context);

// Answers the waiting typeface requests, and from now on every one at once. Main thread.
void release_page_typefaces();

}  // namespace vexa::shell
