#include "error/user_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vexa {
namespace {

TEST(UserError, CodesRoundTripThroughTheirTexts) {
  const std::vector<std::pair<ErrorCode, std::string_view>> table = {
      {ErrorCode::offline, "offline"},
      {ErrorCode::github_unavailable, "github-unavailable"},
      {ErrorCode::manifest_invalid, "manifest-invalid"},
      {ErrorCode::pack_mismatch, "pack-mismatch"},
      {ErrorCode::download_failed, "download-failed"},
      {ErrorCode::integrity, "integrity"},
      {ErrorCode::disk_space, "disk-space"},
      {ErrorCode::java, "java"},
      {ErrorCode::minecraft_install, "minecraft-install"},
      {ErrorCode::conflict, "conflict"},
      {ErrorCode::cancelled, "cancelled"},
      {ErrorCode::busy, "busy"},
      {ErrorCode::no_profile, "no-profile"},
      {ErrorCode::launch_failed, "launch-failed"},
      {ErrorCode::filesystem, "filesystem"},
      {ErrorCode::unknown, "unknown"},
  };
  ASSERT_EQ(table.size(), 16u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].first), i);
    EXPECT_EQ(error_code_text(table[i].first), table[i].second);
    EXPECT_EQ(error_code_from_text(table[i].second), table[i].first);
  }
  EXPECT_FALSE(error_code_from_text("Offline").has_value());
}

TEST(UserError, JsonFormHasFixedOrderAndOmitsAbsentHint) {
  auto e = user_error(ErrorCode::busy, "Занято", "Подождите");
  EXPECT_EQ(serialize_user_error(e).dump(),
            R"({"code":"busy","title":"Занято","message":"Подождите"})");
  e = with_hint(e, "первый");
  e = with_hint(e, "второй");
  EXPECT_EQ(serialize_user_error(e).dump(),
            R"({"code":"busy","title":"Занято","message":"Подождите","hint":"второй"})");
  EXPECT_EQ(parse_user_error(serialize_user_error(e)), e);
}

TEST(UserError, TextFormIsTitleColonMessage) {
  EXPECT_EQ(with_hint(user_error(ErrorCode::java, "T", "M"), "h").text(), "T: M");
  EXPECT_EQ(user_error(ErrorCode::java, "", "M").text(), ": M");
}

TEST(UserError, IoErrorsMapByMeaning) {
  struct Case {
    int err;
    ErrorCode code;
    const char* title;
    bool hint;
  };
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
  const auto full = user_error_from_io(std::error_code(ENOSPC, std::system_category()));
  EXPECT_EQ(full.message, "Во время записи закончилось свободное место.");
  const auto denied = user_error_from_io(std::error_code(EACCES, std::generic_category()));
  EXPECT_EQ(denied.message,
            "Не удалось изменить файл: " + std::error_code(EACCES, std::generic_category()).message() + ".");
  const auto other = user_error_from_io(std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(other.message, std::error_code(EIO, std::generic_category()).message());
}

TEST(UserError, WindowsNumbersKeptAsData) {
  using platform::IoErrorKind;
  EXPECT_EQ(platform::classify_windows_error(112), IoErrorKind::storage_full);
  EXPECT_EQ(platform::classify_windows_error(5), IoErrorKind::permission_denied);
  EXPECT_EQ(platform::classify_windows_error(32), IoErrorKind::permission_denied);
  EXPECT_EQ(platform::classify_windows_error(28), IoErrorKind::other);
}

}  // namespace
}  // namespace vexa
