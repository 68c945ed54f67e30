/*
 * Wraps thread creation and the text of a caught exception.
 */
#include "platform/thread.h"

#include <exception>

namespace vexa::platform {

ThreadStart start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
}

std::string escaped_text() {
  try {
    // Rethrows the exception being handled, so it must be called inside a catch block.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестное исключение";
  }
}

}  // namespace vexa::platform
