/*
 * Checks that user_error_from_io turns an I/O error code into a user error with a code, title,
 * optional hint and message chosen by what the error means, and that classify_windows_error sorts
 * Windows error numbers into IoErrorKind on any host.
 */
#include "platform/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(OsError, IoErrorsMapByMeaning) {
  struct Case {
    int err;
    ErrorCode code;
    const char* title;
    bool hint;
  };
  // Only the space and access errors carry a hint; a missing file falls under the general
  // file-system title.
  const Case cases[] = {
      {ENOSPC, ErrorCode::disk_space, "Недостаточно места на диске", true},
      {EDQUOT, ErrorCode::disk_space, "Недостаточно места на диске", true},
      {EACCES, ErrorCode::filesystem, "Нет доступа к файлу", true},
      {EPERM, ErrorCode::filesystem, "Нет доступа к файлу", true},
      {ENOENT, ErrorCode::filesystem, "Ошибка файловой системы", false},
      // On this host 5 is EIO and 32 EPIPE: neither is an access problem here.
      {EIO, ErrorCode::filesystem, "Ошибка файловой системы", false},
      {EPIPE, ErrorCode::filesystem, "Ошибка файловой системы", false},
  };
  for (const auto& c : cases) {
    const std::error_code ec(c.err, std::generic_category());
    const auto e = user_error_from_io(ec);
    EXPECT_EQ(e.code, c.code) << c.err;
    EXPECT_EQ(e.title, c.title) << c.err;
    EXPECT_EQ(e.hint.has_value(), c.hint) << c.err;
  }
  // A code from the system category maps the same way as the generic one.
  const auto full = user_error_from_io(std::error_code(ENOSPC, std::system_category()));
  EXPECT_EQ(full.message, "Во время записи закончилось свободное место.");
  const auto denied = user_error_from_io(std::error_code(EACCES, std::generic_category()));
  // The access message wraps the system's own text for the code.
  EXPECT_EQ(denied.message,
            "Не удалось изменить файл: " + std::error_code(EACCES, std::generic_category()).message() + ".");
  const auto other = user_error_from_io(std::error_code(EIO, std::generic_category()));
  // Any other error gives the system's text alone.
  EXPECT_EQ(other.message, std::error_code(EIO, std::generic_category()).message());
}

TEST(OsError, WindowsNumbersKeptAsData) {
  using platform::IoErrorKind;
  // The numbers are plain integers, so this mapping is checked on this host too.
  EXPECT_EQ(platform::classify_windows_error(112), IoErrorKind::storage_full);
  EXPECT_EQ(platform::classify_windows_error(5), IoErrorKind::permission_denied);
  EXPECT_EQ(platform::classify_windows_error(32), IoErrorKind::permission_denied);
  EXPECT_EQ(platform::classify_windows_error(28), IoErrorKind::other);
}

}  // namespace
}  // namespace vexa
