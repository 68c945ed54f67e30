#pragma once
// Libraries the launcher opens when it first needs them instead of when it starts: each
// one linked costs every start its loading and initialising before main(), for work the
// first screen may never do.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <mutex>
#include <span>
#include <string>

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

// Opens the library `name` (its soname) and stores every function of `functions`; the
// library then stays loaded for good. Fails with the loader's words, or the name of a
// function it lacks, and then stores nothing and leaves nothing of it loaded.
std::expected<void, std::string> open_library(const char* name, std::span<const LibraryFunction> functions);

// A library's functions, opened once for the process, on first use.
template <class Functions>
class LibraryOnce {
 public:
  constexpr explicit LibraryOnce(const char* name) : name_(name) {}

  // Runs `open` (giving the functions or why not) the first time; every later call gives
  // the first call's answer.
  template <class Open>
  const std::expected<void, std::string>& load(Open open) {
    std::call_once(once_, [&] {
      std::expected<Functions, std::string> opened = open();
      if (!opened) {
        answer_ = std::unexpected(std::move(opened.error()));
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
      std::fprintf(stderr, "%s used before it was loaded\n", name_);
      std::abort();
    }
    return functions_;
  }

 private:
  const char* name_;
  std::once_flag once_;
  std::expected<void, std::string> answer_;
  Functions functions_{};
  std::atomic<bool> loaded_{false};
};

}  // namespace vexa::platform
