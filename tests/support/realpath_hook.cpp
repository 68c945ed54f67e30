#include "support/realpath_hook.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <utility>

namespace {

std::function<void()>& armed() {
  static std::function<void()> action;
  return action;
}

}  // namespace

// Every call of realpath in this program, the standard library's included, comes here.
extern "C" char* realpath(const char* path, char* resolved) noexcept {
  using Realpath = char* (*)(const char*, char*);
  static const auto next = reinterpret_cast<Realpath>(::dlsym(RTLD_NEXT, "realpath"));
  char* out = next(path, resolved);
  if (auto action = std::exchange(armed(), nullptr)) action();
  return out;
}

namespace vexa::test {

void after_next_realpath(std::function<void()> action) { armed() = std::move(action); }

}  // namespace vexa::test
