/*
 * Opens libcurl for the process through a LibraryOnce: open_library binds every listed function
 * and load() adds global_init before any caller may use fn(). open_instead changes which file that
 * load opens, load_in_background runs the same load early on a detached thread, and
 * built_in_ca_file reads libcurl's trust-store path once loading succeeded.
 */
#include "http/curl_lib.h"

#include "platform/shared_library.h"
#include "platform/thread.h"

namespace vexa::http::curl {

namespace {

constinit platform::LibraryOnce<Functions> library(platform::kCurlLibrary, "Нет сетевой библиотеки",
                                                   "обращаться к сети");

}  // namespace

std::expected<Functions, std::string> open_library(const char* file) {
  Functions f;
  using platform::library_function;
// Each listed name becomes one entry binding field f.name to the symbol "curl_" name, so the table
// and its look-up cannot drift apart.
#define VEXA_LOOKUP(name) library_function(f.name, "curl_" #name),
  const platform::LibraryFunction functions[] = {VEXA_CURL_FUNCTIONS(VEXA_LOOKUP)};
#undef VEXA_LOOKUP
  if (auto opened = platform::open_library(file, functions); !opened) return std::unexpected(opened.error());
  return f;
}

const std::expected<void, UserError>& load() {
  return library.load([](const char* file) -> std::expected<Functions, std::string> {
    auto opened = open_library(file);
    if (!opened) return opened;
    // A failed global_init fails the load with libcurl's own text.
    if (CURLcode rc = opened->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return std::unexpected(std::string(opened->easy_strerror(rc)));
    return opened;
  });
}

void open_instead(const char* file) { library.open_instead(file); }

void load_in_background() {
  // The result is dropped here; later callers of load() receive the same answer.
  if (auto started = platform::start_thread([] { (void)load(); })) started->detach();
}

const Functions& fn() { return library.functions(); }

std::optional<std::string> built_in_ca_file() {
  // fn() may only be used after a successful load, so this returns none first.
  if (!load()) return std::nullopt;
  const curl_version_info_data* info = fn().version_info(CURLVERSION_NOW);
  // Older libraries do not have the member at all.
  if (info == nullptr || info->age < CURLVERSION_SEVENTH || info->cainfo == nullptr || *info->cainfo == '\0')
    return std::nullopt;
  return std::string(info->cainfo);
}

}  // namespace vexa::http::curl
