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
#define VEXA_LOOKUP(name) library_function(f.name, "curl_" #name),
  const platform::LibraryFunction functions[] = {VEXA_CURL_FUNCTIONS(VEXA_LOOKUP)};
#undef VEXA_LOOKUP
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
