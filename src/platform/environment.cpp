#include "platform/environment.h"

#include <cstdlib>

namespace vexa::platform {

namespace {

// Written only before any thread starts, read afterwards.
std::vector<std::string>& own_prefixes() {
  static std::vector<std::string> prefixes;
  return prefixes;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool add_own_variable(const char* name, const std::string& value) {
  if (std::getenv(name) != nullptr || ::setenv(name, value.c_str(), 0) != 0) return false;
  own_prefixes().push_back(std::string(name) + "=");
  return true;
}

bool is_own_variable(std::string_view entry) {
  for (const auto& prefix : own_prefixes())
    if (entry.starts_with(prefix)) return true;
  return false;
}

std::vector<std::string> own_variable_names() {
  std::vector<std::string> names;
  for (const auto& prefix : own_prefixes()) names.push_back(prefix.substr(0, prefix.size() - 1));
  return names;
}

}  // namespace vexa::platform
