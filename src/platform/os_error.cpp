/*
 * Sorts error codes into four kinds and turns them into messages for the player. classify_io_error
 * reads errno values directly from the system categories and falls back to portable conditions
 * otherwise; user_error_from_io builds on it.
 */
#include "platform/os_error.h"

#include <cerrno>

namespace vexa::platform {

IoErrorKind classify_io_error(const std::error_code& ec) {
  // An empty code means no error and counts as other.
  if (!ec) return IoErrorKind::other;
  const auto& cat = ec.category();
  if (cat == std::generic_category() || cat == std::system_category()) {
    switch (ec.value()) {
      case ENOSPC:
      case EDQUOT:
        return IoErrorKind::storage_full;
      case EACCES:
      case EPERM:
      case EROFS:
      case ETXTBSY:
        return IoErrorKind::permission_denied;
      case ENOENT:
      case ENOTDIR:
        return IoErrorKind::not_found;
      default:
        return IoErrorKind::other;
    }
  }
  // Other categories are judged by their portable condition, which covers fewer cases: a quota,
  // read-only disk, busy file or non-folder step is other here.
  const auto cond = ec.default_error_condition();
  if (cond == std::errc::no_space_on_device) return IoErrorKind::storage_full;
  if (cond == std::errc::permission_denied || cond == std::errc::operation_not_permitted)
    return IoErrorKind::permission_denied;
  if (cond == std::errc::no_such_file_or_directory) return IoErrorKind::not_found;
  return IoErrorKind::other;
}

// Plain numbers with no category, sorted into the same three kinds.
IoErrorKind classify_windows_error(int code) {
  switch (code) {
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return IoErrorKind::storage_full;
    case 5:   // ERROR_ACCESS_DENIED
    case 32:  // ERROR_SHARING_VIOLATION
      return IoErrorKind::permission_denied;
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return IoErrorKind::not_found;
    default:
      return IoErrorKind::other;
  }
}

}  // namespace vexa::platform

namespace vexa {

UserError user_error_from_io(const std::error_code& ec) {
  switch (platform::classify_io_error(ec)) {
    case platform::IoErrorKind::storage_full:
      return with_hint(user_error(ErrorCode::disk_space, "Недостаточно места на диске",
                                  "Во время записи закончилось свободное место."),
                       "Освободите место или выберите другую папку установки в настройках, "
                       "затем повторите.");
    // The system's description of the error goes into the message's text.
    case platform::IoErrorKind::permission_denied:
      return with_hint(
          user_error(ErrorCode::filesystem, "Нет доступа к файлу", "Не удалось изменить файл: " + ec.message() + "."),
          "Закройте игру и программы, которые могут держать файл открытым "
          "(антивирус, архиватор), и повторите.");
    // not_found gets no message of its own and shares this generic text with the system's
    // description.
    default:
      return user_error(ErrorCode::filesystem, "Ошибка файловой системы", ec.message());
  }
}

}  // namespace vexa
