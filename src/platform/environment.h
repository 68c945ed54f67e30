#pragma once
// The launcher's own environment, as the searches for installed programs read it, and
// the few variables the launcher adds to it for itself alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

// The raw value of an environment variable (bytes as the system holds them), or none
// when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Sets `name` to `value` unless it is set already; true when it set it. Such a variable
// is the launcher's own: the process itself and the processes that inherit its
// environment beyond the launcher's choosing (the web view's) see it, the programs the
// launcher starts get the environment as it was. Call it before any thread starts: the
// environment is not safe to change while others read it.
bool add_own_variable(const char* name, const std::string& value);

// Whether an environment entry ("NAME=value") is one add_own_variable set.
bool is_own_variable(std::string_view entry);

// The names of the variables add_own_variable set.
const std::vector<std::string>& own_variable_names();

}  // namespace vexa::platform
