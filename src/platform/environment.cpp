/*
 * Reads environment variables and adds the launcher's own, keeping the names it set in one
 * process-wide list that is_own_variable and own_variable_names read.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace vexa::platform {

namespace {

// Written only before any thread starts, read afterwards.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool add_own_variable(const char* name, const std::string& value) {
  // An already-set variable is left alone and not recorded; a name joins the list only after
  // setenv succeeds.
  if (std::getenv(name) != nullptr || ::setenv(name, value.c_str(), 0) != 0) return false;
  own_names().emplace_back(name);
  return true;
}

bool is_own_variable(std::string_view entry) {
  // The name must end right at '=': with the name "PATH", the entry "PATHX=1" does not match.
  for (const auto& name : own_names())
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  return false;
}

const std::vector<std::string>& own_variable_names() { return own_names(); }

}  // namespace vexa::platform
