#pragma once
// Development builds only: the page with its typefaces held back for a while, as a
// machine too busy to decode them in time has them late. The style sheet then names each
// of its embedded typefaces by an address of the page's scheme
// ("/assets/held-typeface-<n>.woff2"), and those requests wait.
#include <webkit2/webkit2.h>

#include <chrono>

namespace vexa::shell {

// Registers the page's scheme as register_page_scheme() does, with the typefaces held
// back; prints "VEXA_SHELL typeface-held <path>" for each request that waits. The first
// request starts a timer of the main loop that answers them all `hold` later, and every
// one after at once, and prints "VEXA_SHELL typeface-released": the typefaces come late
// by the same span however long a test takes to look at the window meanwhile.
void register_page_scheme_holding_typefaces(WebKitWebContext* context, std::chrono::milliseconds hold);

}  // namespace vexa::shell
