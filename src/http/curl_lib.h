#pragma once
// libcurl, opened the first time an address is parsed or a request sent, or on a thread
// of its own while the window's web process starts, instead of when the launcher
// starts (platform/shared_library.h says why). Linked, it and the ten libraries only it
// needs (GnuTLS and GMP, OpenSSL's TLS half, LDAP with SASL, SSH, RTMP, p11-kit) were
// loaded and initialised before main(), spent before the window's web process could be
// started.
#include <curl/curl.h>

#include <expected>
#include <optional>
#include <string>

#include "error/user_error.h"

namespace vexa::http::curl {

// The functions of libcurl the launcher calls, named without their "curl_": the table
// and its look-up are both made from this one list.
// clang-format off
#define VEXA_CURL_FUNCTIONS(X) \
  X(global_init)                                                                             \
  X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_pause) X(easy_cleanup) X(easy_strerror) \
  X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)    \
  X(multi_wakeup) X(multi_info_read) X(multi_cleanup) X(multi_strerror)                      \
  X(share_init) X(share_setopt) X(share_cleanup)                                             \
  X(slist_append) X(slist_free_all)                                                          \
  X(url) X(url_cleanup) X(url_set) X(url_get) X(url_strerror)                                \
  X(getdate) X(free) X(version_info)
// clang-format on

struct Functions {
#define VEXA_FIELD(name) decltype(&::curl_##name) name = nullptr;
  VEXA_CURL_FUNCTIONS(VEXA_FIELD)
#undef VEXA_FIELD
};

// Opens the library `file` and finds every function above in it; the library stays
// loaded. Fails with the loader's words, or the function it lacks.
std::expected<Functions, std::string> open_library(const char* file);

// Opens libcurl (platform::kCurlLibrary) and initialises it, once for the process; every
// later call gives the first call's answer. When it cannot, the log is told the file and
// why, and the answer is the player's error naming the file and the package.
const std::expected<void, UserError>& load();

// For tests of a missing libcurl: load() opens `file` instead. Only before the process's
// first load() (an address parsed, a request sent, load_in_background()).
void open_instead(const char* file);

// Starts load() on a thread of its own, for a caller that will soon send requests and
// has time to spare now; a thread refused by the system leaves it to the first request.
void load_in_background();

// The functions of the loaded library. Only for code that reached them through a
// successful load(): before it, the process stops with a message.
const Functions& fn();

// The file of trusted authorities libcurl was built to read when a request names none;
// none when libcurl cannot be opened or was built without such a file.
std::optional<std::string> built_in_ca_file();

}  // namespace vexa::http::curl
