#include "http/curl_lib.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "platform/thread.h"

namespace vexa::http::curl {

namespace {

std::atomic<const Functions*> loaded{nullptr};

std::string missing(const char* name, const char* detail) {
  return fmt::format(
      "Не удалось загрузить сетевую библиотеку {} ({}). Без неё лаунчер не может обращаться к сети: "
      "установите пакет libcurl4 или переустановите лаунчер.",
      name, detail && *detail ? detail : "причина неизвестна");
}

}  // namespace

std::expected<Functions, std::string> open_library(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(missing(name, ::dlerror()));
  Functions f;
  const char* absent = nullptr;
  auto find = [&](auto& slot, const char* symbol) {
    if (absent) return;
    void* address = ::dlsym(handle, symbol);
    if (!address) absent = symbol;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
  };
  find(f.global_init, "curl_global_init");
  find(f.easy_init, "curl_easy_init");
  find(f.easy_setopt, "curl_easy_setopt");
  find(f.easy_getinfo, "curl_easy_getinfo");
  find(f.easy_pause, "curl_easy_pause");
  find(f.easy_cleanup, "curl_easy_cleanup");
  find(f.easy_strerror, "curl_easy_strerror");
  find(f.multi_init, "curl_multi_init");
  find(f.multi_add_handle, "curl_multi_add_handle");
  find(f.multi_remove_handle, "curl_multi_remove_handle");
  find(f.multi_perform, "curl_multi_perform");
  find(f.multi_poll, "curl_multi_poll");
  find(f.multi_wakeup, "curl_multi_wakeup");
  find(f.multi_info_read, "curl_multi_info_read");
  find(f.multi_cleanup, "curl_multi_cleanup");
  find(f.multi_strerror, "curl_multi_strerror");
  find(f.share_init, "curl_share_init");
  find(f.share_setopt, "curl_share_setopt");
  find(f.share_cleanup, "curl_share_cleanup");
  find(f.slist_append, "curl_slist_append");
  find(f.slist_free_all, "curl_slist_free_all");
  find(f.url, "curl_url");
  find(f.url_cleanup, "curl_url_cleanup");
  find(f.url_set, "curl_url_set");
  find(f.url_get, "curl_url_get");
  find(f.url_strerror, "curl_url_strerror");
  find(f.free, "curl_free");
  if (absent) {
    // Too old a libcurl: nothing of it is used, so it may go again.
    ::dlclose(handle);
    return std::unexpected(missing(name, fmt::format("в ней нет функции {}", absent).c_str()));
  }
  return f;
}

std::expected<void, std::string> load() {
  static const std::expected<void, std::string> answer = []() -> std::expected<void, std::string> {
    auto opened = open_library(kLibraryName);
    if (!opened) return std::unexpected(std::move(opened.error()));
    static const Functions functions = *opened;
    if (CURLcode rc = functions.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return std::unexpected(missing(kLibraryName, functions.easy_strerror(rc)));
    loaded.store(&functions, std::memory_order_release);
    return {};
  }();
  return answer;
}

void load_in_background() {
  if (auto started = platform::start_thread([] { (void)load(); })) started->detach();
}

const Functions& fn() {
  const Functions* f = loaded.load(std::memory_order_acquire);
  if (!f) {
    std::fputs("libcurl used before it was loaded\n", stderr);
    std::abort();
  }
  return *f;
}

}  // namespace vexa::http::curl
