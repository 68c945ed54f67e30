#pragma once
// libarchive, opened the first time an archive is read instead of when the launcher
// starts (platform/shared_library.h says why): archives are read only while packs, Java,
// game versions and loaders install and a game's natives unpack, and linked, it (with the
// libraries only it needs) was loaded before main() on every start.
#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <string>

#include "error/user_error.h"

namespace vexa::archive::lib {

// The functions of libarchive the launcher calls, named without their "archive_": the
// table and its look-up are both made from this one list.
// clang-format off
#define VEXA_ARCHIVE_FUNCTIONS(X) \
  X(read_new) X(read_free)                                                                   \
  X(read_support_format_zip_seekable) X(read_support_format_tar) X(read_support_filter_gzip) \
  X(read_open_fd) X(read_next_header) X(read_data_block) X(filter_code) X(error_string)      \
  X(entry_filetype) X(entry_perm) X(entry_size) X(entry_size_is_set)                         \
  X(entry_pathname) X(entry_pathname_utf8) X(entry_hardlink) X(entry_hardlink_utf8)          \
  X(entry_symlink) X(entry_symlink_utf8)
// clang-format on

struct Functions {
#define VEXA_FIELD(name) decltype(&::archive_##name) name = nullptr;
  VEXA_ARCHIVE_FUNCTIONS(VEXA_FIELD)
#undef VEXA_FIELD
};

// Opens the library `file` and finds every function above in it; the library stays
// loaded. Fails with the loader's words, or the function it lacks.
std::expected<Functions, std::string> open_library(const char* file);

// Opens libarchive (platform::kArchiveLibrary), once for the process; every later call
// gives the first call's answer. When it cannot, the log is told the file and why, and
// the answer is the player's error naming the file and the package.
const std::expected<void, UserError>& load();

// For tests of a missing libarchive: load() opens `file` instead. Only before the
// process's first load() (the first archive read).
void open_instead(const char* file);

// The functions of the loaded library. Only for code that reached them through a
// successful load(): before it, the process stops with a message.
const Functions& fn();

}  // namespace vexa::archive::lib
