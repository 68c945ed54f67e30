#pragma once
// libcurl, opened the first time an address is parsed or a request sent, or on a thread
// of its own while the window's web process starts, instead of when the launcher
// starts. Linked, it and the ten libraries only it needs (GnuTLS and GMP, OpenSSL's TLS
// half, LDAP with SASL, SSH, RTMP, p11-kit) were loaded and initialised before main(),
// some 10 ms of every start on a fast machine, spent before the window's web process
// could be started.
#include <curl/curl.h>

#include <expected>
#include <string>

namespace vexa::http::curl {

// The library's name as the system's loader knows it (its soname).
inline constexpr const char* kLibraryName = "libcurl.so.4";

// The functions of libcurl the launcher calls.
struct Functions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// Opens the library `name` and finds every function above in it; the library stays
// loaded. Fails with what to do, in Russian, when it is missing or lacks a function.
std::expected<Functions, std::string> open_library(const char* name);

// Opens libcurl and initialises it, once for the process; every later call gives the
// first call's answer.
std::expected<void, std::string> load();

// Starts load() on a thread of its own, for a caller that will soon send requests and
// has time to spare now; a thread refused by the system leaves it to the first request.
void load_in_background();

// The functions of the loaded library. Only for code that reached them through a
// successful load(): before it, the process stops with a message.
const Functions& fn();

}  // namespace vexa::http::curl
