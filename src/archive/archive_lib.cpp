#include "archive/archive_lib.h"

#include <fmt/format.h>

#include "platform/shared_library.h"

namespace vexa::archive::lib {

namespace {

constinit platform::LibraryOnce<Functions> library("libarchive");

std::expected<Functions, std::string> open() {
  Functions f;
  using platform::library_function;
#define VEXA_LOOKUP(name) library_function(f.name, "archive_" #name),
  const platform::LibraryFunction functions[] = {VEXA_ARCHIVE_FUNCTIONS(VEXA_LOOKUP)};
#undef VEXA_LOOKUP
  if (auto opened = platform::open_library(kLibraryName, functions); !opened) {
    return std::unexpected(
        fmt::format("Не удалось загрузить библиотеку архивов {} ({}). Без неё лаунчер не может распаковывать сборки и "
                    "Java: установите пакет libarchive13 или переустановите лаунчер.",
                    kLibraryName, opened.error()));
  }
  return f;
}

}  // namespace

std::expected<void, std::string> load() { return library.load(open); }

const Functions& fn() { return library.functions(); }

}  // namespace vexa::archive::lib
