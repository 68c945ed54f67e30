/*
 * Takes realpath and fdopendir over by interposition. Each calls the next definition in the lookup
 * order, found with dlsym(RTLD_NEXT), then runs and clears the action armed for it, so that action
 * runs once, between the real call's work and the caller seeing its result.
 */
#include "support/moment_hooks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <utility>

namespace {

std::function<void()>& armed_realpath() {
  static std::function<void()> action;
  return action;
}

std::function<void()>& armed_listing() {
  static std::function<void()> action;
  return action;
}

// std::exchange empties the slot before the call, so an action that itself resolves a path or
// opens a listing cannot run itself again.
void run_armed(std::function<void()>& armed) {
  if (auto action = std::exchange(armed, nullptr)) action();
}

}  // namespace

// Every call of these in this program, the standard library's included, comes here.
extern "C" char* realpath(const char* path, char* resolved) noexcept {
  using Realpath = char* (*)(const char*, char*);
  static const auto next = reinterpret_cast<Realpath>(::dlsym(RTLD_NEXT, "realpath"));
  char* out = next(path, resolved);
  run_armed(armed_realpath());
  return out;
}

extern "C" DIR* fdopendir(int fd) {
  using Fdopendir = DIR* (*)(int);
  static const auto next = reinterpret_cast<Fdopendir>(::dlsym(RTLD_NEXT, "fdopendir"));
  DIR* out = next(fd);
  run_armed(armed_listing());
  return out;
}

namespace vexa::test {

void after_next_realpath(std::function<void()> action) { armed_realpath() = std::move(action); }

void after_next_listing_opens(std::function<void()> action) { armed_listing() = std::move(action); }

}  // namespace vexa::test
