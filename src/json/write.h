#pragma once
// Small helpers of the writers, which build ordered_json records.
#include <optional>

#include <nlohmann/json.hpp>

namespace vexa::json {

// The value, or null when none: how the writers put optional fields.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace vexa::json
