/*
 * Opens a library with dlopen and resolves all its functions before storing any. A failure to open
 * one becomes a log line plus the player's error. Lines raised before any receiver exists are held
 * in a process-wide buffer and replayed in order once a receiver is set.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <vector>

#include <fmt/format.h>

namespace vexa::platform {

namespace {

// Shared by report_line and set_library_report; the mutex guards both the receiver and the held
// lines.
struct Report {
  std::mutex mutex;
  std::function<void(const std::string&)> receiver;
  std::vector<std::string> kept;
};

Report& report() {
  static Report r;
  return r;
}

void report_line(std::string line) {
  Report& r = report();
  std::function<void(const std::string&)> receiver;
  {
    std::lock_guard lock(r.mutex);
    if (!r.receiver) {
      r.kept.push_back(std::move(line));
      return;
    }
    receiver = r.receiver;
  }
  // The receiver is copied and called outside the lock, so a receiver that reports again or sets a
  // new receiver does not block on the mutex.
  receiver(line);
}

}  // namespace

std::expected<void, std::string> open_library(const char* file, std::span<const LibraryFunction> functions) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected(why && *why ? std::string(why) : std::string(file));
  }
  // Addresses are gathered first and stored only after all are found, so a missing function leaves
  // every slot untouched.
  std::vector<void*> found;
  found.reserve(functions.size());
  for (const auto& f : functions) {
    void* address = ::dlsym(handle, f.name);
    if (!address) {
      ::dlclose(handle);
      return std::unexpected("в ней нет функции " + std::string(f.name));
    }
    found.push_back(address);
  }
  for (std::size_t i = 0; i < functions.size(); ++i) functions[i].store(functions[i].slot, found[i]);
  return {};
}

void set_library_report(std::function<void(const std::string& line)> receiver) {
  Report& r = report();
  std::vector<std::string> kept;
  {
    std::lock_guard lock(r.mutex);
    r.receiver = receiver;
    // With an empty receiver the held lines stay held for the next one, and the loop below has
    // nothing to run.
    if (receiver) kept.swap(r.kept);
  }
  for (const auto& line : kept) receiver(line);
}

UserError library_failed(const RuntimeLibrary& library, const char* file, const std::string& why, const char* title,
                         const char* without_it) {
  report_line(fmt::format("Не удалось открыть библиотеку {} (пакет {}): {}", file, library.package, why));
  // The answer is kept for the whole run: only a new start opens the library again.
  return with_hint(
      user_error(ErrorCode::library_missing, title,
                 fmt::format("Не удалось открыть библиотеку {}: без неё лаунчер не может {}.", file, without_it)),
      fmt::format("Установите пакет {} или переустановите лаунчер, затем перезапустите его: библиотека подключается "
                  "только при запуске.",
                  library.package));
}

}  // namespace vexa::platform
