#include "http/curl_lib.h"

#include <fmt/format.h>

#include "platform/shared_library.h"
#include "platform/thread.h"

namespace vexa::http::curl {

namespace {

constinit platform::LibraryOnce<Functions> library("libcurl");

std::string missing(const char* name, const std::string& detail) {
  return fmt::format(
      "Не удалось загрузить сетевую библиотеку {} ({}). Без неё лаунчер не может обращаться к сети: "
      "установите пакет libcurl4 или переустановите лаунчер.",
      name, detail);
}

}  // namespace

std::expected<Functions, std::string> open_library(const char* name) {
  Functions f;
  using platform::library_function;
  const platform::LibraryFunction functions[] = {
      library_function(f.global_init, "curl_global_init"),
      library_function(f.easy_init, "curl_easy_init"),
      library_function(f.easy_setopt, "curl_easy_setopt"),
      library_function(f.easy_getinfo, "curl_easy_getinfo"),
      library_function(f.easy_pause, "curl_easy_pause"),
      library_function(f.easy_cleanup, "curl_easy_cleanup"),
      library_function(f.easy_strerror, "curl_easy_strerror"),
      library_function(f.multi_init, "curl_multi_init"),
      library_function(f.multi_add_handle, "curl_multi_add_handle"),
      library_function(f.multi_remove_handle, "curl_multi_remove_handle"),
      library_function(f.multi_perform, "curl_multi_perform"),
      library_function(f.multi_poll, "curl_multi_poll"),
      library_function(f.multi_wakeup, "curl_multi_wakeup"),
      library_function(f.multi_info_read, "curl_multi_info_read"),
      library_function(f.multi_cleanup, "curl_multi_cleanup"),
      library_function(f.multi_strerror, "curl_multi_strerror"),
      library_function(f.share_init, "curl_share_init"),
      library_function(f.share_setopt, "curl_share_setopt"),
      library_function(f.share_cleanup, "curl_share_cleanup"),
      library_function(f.slist_append, "curl_slist_append"),
      library_function(f.slist_free_all, "curl_slist_free_all"),
      library_function(f.url, "curl_url"),
      library_function(f.url_cleanup, "curl_url_cleanup"),
      library_function(f.url_set, "curl_url_set"),
      library_function(f.url_get, "curl_url_get"),
      library_function(f.url_strerror, "curl_url_strerror"),
      library_function(f.free, "curl_free"),
  };
  if (auto opened = platform::open_library(name, functions); !opened)
    return std::unexpected(missing(name, opened.error()));
  return f;
}

std::expected<void, std::string> load() {
  return library.load([]() -> std::expected<Functions, std::string> {
    auto opened = open_library(kLibraryName);
    if (!opened) return opened;
    if (CURLcode rc = opened->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return std::unexpected(missing(kLibraryName, opened->easy_strerror(rc)));
    return opened;
  });
}

void load_in_background() {
  if (auto started = platform::start_thread([] { (void)load(); })) started->detach();
}

const Functions& fn() { return library.functions(); }

}  // namespace vexa::http::curl
