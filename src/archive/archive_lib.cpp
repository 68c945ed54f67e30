#include "archive/archive_lib.h"

#include <fmt/format.h>

#include "platform/shared_library.h"

namespace vexa::archive::lib {

namespace {

constinit platform::LibraryOnce<Functions> library("libarchive");

std::expected<Functions, std::string> open() {
  Functions f;
  using platform::library_function;
  const platform::LibraryFunction functions[] = {
      library_function(f.read_new, "archive_read_new"),
      library_function(f.read_free, "archive_read_free"),
      library_function(f.read_support_format_zip_seekable, "archive_read_support_format_zip_seekable"),
      library_function(f.read_support_format_tar, "archive_read_support_format_tar"),
      library_function(f.read_support_filter_gzip, "archive_read_support_filter_gzip"),
      library_function(f.read_open_fd, "archive_read_open_fd"),
      library_function(f.read_next_header, "archive_read_next_header"),
      library_function(f.read_data_block, "archive_read_data_block"),
      library_function(f.filter_code, "archive_filter_code"),
      library_function(f.error_string, "archive_error_string"),
      library_function(f.entry_filetype, "archive_entry_filetype"),
      library_function(f.entry_hardlink, "archive_entry_hardlink"),
      library_function(f.entry_hardlink_utf8, "archive_entry_hardlink_utf8"),
      library_function(f.entry_pathname, "archive_entry_pathname"),
      library_function(f.entry_pathname_utf8, "archive_entry_pathname_utf8"),
      library_function(f.entry_perm, "archive_entry_perm"),
      library_function(f.entry_size, "archive_entry_size"),
      library_function(f.entry_size_is_set, "archive_entry_size_is_set"),
      library_function(f.entry_symlink, "archive_entry_symlink"),
      library_function(f.entry_symlink_utf8, "archive_entry_symlink_utf8"),
  };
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
