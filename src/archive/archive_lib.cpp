/*
 * Keeps one process-wide handle on libarchive. open_library fills a Functions table by symbol
 * look-up, while load, open_instead and fn all share the one LibraryOnce that load fills on its
 * first call.
 */
#include "archive/archive_lib.h"

#include "platform/shared_library.h"

namespace vexa::archive::lib {

namespace {

constinit platform::LibraryOnce<Functions> library(platform::kArchiveLibrary, "Нет библиотеки архивов",
                                                   "распаковывать сборки и Java");

}  // namespace

std::expected<Functions, std::string> open_library(const char* file) {
  Functions f;
  using platform::library_function;
// Each listed name becomes one entry that binds field f.name to the symbol "archive_" plus that
// name, so table and look-up come from the same list.
#define VEXA_LOOKUP(name) library_function(f.name, "archive_" #name),
  const platform::LibraryFunction functions[] = {VEXA_ARCHIVE_FUNCTIONS(VEXA_LOOKUP)};
#undef VEXA_LOOKUP
  if (auto opened = platform::open_library(file, functions); !opened) return std::unexpected(opened.error());
  return f;
}

const std::expected<void, UserError>& load() { return library.load(open_library); }

void open_instead(const char* file) { library.open_instead(file); }

const Functions& fn() { return library.functions(); }

}  // namespace vexa::archive::lib
