#pragma once
// Libraries the launcher opens when it first needs them instead of when it starts
// (runtime_libraries.h lists them). Linked, libcurl and libarchive, with the libraries
// only they need, were loaded and initialised before main() on every start: with both
// loaded there, start-up measured 1.06–1.09× a bare WebKitGTK window against 0.96–1.03×
// with them opened late, some 7% of every start, for work the first screen may never do.
// The price is that the loader's records name neither: the list is there for the build's
// check and for whoever bundles the launcher, and a missing file becomes the player's
// error at the first use that needs it, with its name in the log.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "error/user_error.h"
#include "platform/runtime_libraries.h"

namespace vexa::platform {

// One function to find: its name, and the pointer it is stored in.
struct LibraryFunction {
  const char* name;
  void* slot;
  void (*store)(void* slot, void* address);
};

template <class F>
LibraryFunction library_function(F& slot, const char* name) {
  return {name, &slot, [](void* s, void* address) { *static_cast<F*>(s) = reinterpret_cast<F>(address); }};
}

// Opens the library `file` (its soname) and stores every function of `functions`; the
// library then stays loaded for good. Fails with the loader's words, or the name of a
// function it lacks, and then stores nothing and leaves nothing of it loaded.
std::expected<void, std::string> open_library(const char* file, std::span<const LibraryFunction> functions);

// Where a library that could not be opened is reported: one line naming the file with
// the loader's words, for the application's log. Lines reported before a receiver is set
// are kept and handed to the next one set; a later receiver replaces the earlier.
void set_library_report(std::function<void(const std::string& line)> receiver);

// Reports that `file` (standing for `library`) could not be opened and why, and gives
// the player's error: `title`, the file, what the launcher cannot do `without_it`, and the
// package to install.
UserError library_failed(const RuntimeLibrary& library, const char* file, const std::string& why, const char* title,
                         const char* without_it);

// A library's functions, opened once for the process, on first use.
template <class Functions>
class LibraryOnce {
 public:
  // `title` and `without_it` word the player's error when it cannot be opened.
  constexpr LibraryOnce(const RuntimeLibrary& library, const char* title, const char* without_it)
      : library_(library), title_(title), without_it_(without_it), file_(library.file) {}

  // For tests of a missing library: the file to open in place of the library's own.
  // Only before the process's first load().
  void open_instead(const char* file) {
    if (attempted_.load(std::memory_order_acquire)) {
      std::fprintf(stderr, "%s: open_instead after the first load\n", library_.file);
      std::abort();
    }
    file_.store(file, std::memory_order_release);
  }

  // Runs `open` (given the file's name; gives the functions or the loader's words) the
  // first time; every later call gives the first call's answer.
  template <class Open>
  const std::expected<void, UserError>& load(Open open) {
    std::call_once(once_, [&] {
      attempted_.store(true, std::memory_order_release);
      const char* file = file_.load(std::memory_order_acquire);
      std::expected<Functions, std::string> opened = open(file);
      if (!opened) {
        answer_ = std::unexpected(library_failed(library_, file, opened.error(), title_, without_it_));
        return;
      }
      functions_ = *opened;
      loaded_.store(true, std::memory_order_release);
    });
    return answer_;
  }

  // Only for code that reached it through a successful load(): before it, the process
  // stops with a message.
  const Functions& functions() const {
    if (!loaded_.load(std::memory_order_acquire)) {
      std::fprintf(stderr, "%s used before it was loaded\n", library_.file);
      std::abort();
    }
    return functions_;
  }

 private:
  const RuntimeLibrary& library_;
  const char* title_;
  const char* without_it_;
  std::atomic<const char*> file_;
  std::atomic<bool> attempted_{false};
  std::once_flag once_;
  std::expected<void, UserError> answer_;
  Functions functions_{};
  std::atomic<bool> loaded_{false};
};

}  // namespace vexa::platform
