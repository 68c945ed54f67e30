#include "platform/shared_library.h"

#include <dlfcn.h>

#include <vector>

namespace vexa::platform {

std::expected<void, std::string> open_library(const char* name, std::span<const LibraryFunction> functions) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected(why && *why ? std::string(why) : std::string(name));
  }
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

}  // namespace vexa::platform
