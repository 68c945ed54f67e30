#pragma once
// libarchive, opened the first time an archive is read instead of when the launcher
// starts: archives are read only while packs, Java, game versions and loaders install and
// a game's natives unpack, and linked, it (with the libraries only it needs) was loaded
// before main() on every start.
#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <string>

namespace vexa::archive::lib {

// The library's name as the system's loader knows it (its soname).
inline constexpr const char* kLibraryName = "libarchive.so.13";

// The functions of libarchive the launcher calls.
struct Functions {
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_support_format_zip_seekable) read_support_format_zip_seekable = nullptr;
  decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&::archive_read_open_fd) read_open_fd = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_read_data_block) read_data_block = nullptr;
  decltype(&::archive_filter_code) filter_code = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&::archive_entry_hardlink_utf8) entry_hardlink_utf8 = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&::archive_entry_perm) entry_perm = nullptr;
  decltype(&::archive_entry_size) entry_size = nullptr;
  decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&::archive_entry_symlink) entry_symlink = nullptr;
  decltype(&::archive_entry_symlink_utf8) entry_symlink_utf8 = nullptr;
};

// Opens libarchive, once for the process; every later call gives the first call's
// answer. Fails with what to do, in Russian, when it is missing or lacks a function.
std::expected<void, std::string> load();

// The functions of the loaded library. Only for code that reached them through a
// successful load(): before it, the process stops with a message.
const Functions& fn();

}  // namespace vexa::archive::lib
