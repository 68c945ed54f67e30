#pragma once
// The launcher's own environment, as the searches for installed programs read it.
#include <optional>
#include <string>
#include <string_view>

namespace vexa::platform {

// The raw value of an environment variable (bytes as the system holds them), or none
// when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace vexa::platform
