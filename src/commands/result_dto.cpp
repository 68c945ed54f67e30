/*
 * Builds answer envelopes and writes them out as compact JSON. The into_result_dto overloads turn
 * a Status, or a Result of a plain value, into a success or a failure.
 */
#include "commands/result_dto.h"

namespace vexa {

ResultDto ResultDto::success(nlohmann::ordered_json value) {
  ResultDto dto;
  dto.ok = true;
  dto.value = std::move(value);
  return dto;
}

ResultDto ResultDto::failure(UserError error) {
  ResultDto dto;
  dto.ok = false;
  dto.error = std::move(error);
  return dto;
}

// An indent of -1 gives a single line. With ensure_ascii false, non-ASCII text stays UTF-8, and
// the replace handler writes U+FFFD for invalid bytes instead of throwing.
std::string to_compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ResultDto::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so ok is always written first.
  j["ok"] = ok;
  if (ok) {
    j["value"] = value;
  } else {
    // A failure with no error set still writes an error object, built from a default UserError.
    j["error"] = serialize_user_error(error.value_or(UserError{}));
  }
  return to_compact_json(j);
}

ResultDto into_result_dto(const Status& outcome) {
  // A Status carries no value, so its success answers null.
  if (!outcome) return ResultDto::failure(outcome.error());
  return ResultDto::success();
}

ResultDto into_result_dto(const Result<bool>& outcome) {
  return into_result_dto(outcome, [](bool v) { return nlohmann::ordered_json(v); });
}

ResultDto into_result_dto(const Result<std::string>& outcome) {
  return into_result_dto(outcome, [](const std::string& v) { return nlohmann::ordered_json(v); });
}

ResultDto into_result_dto(const Result<std::optional<std::string>>& outcome) {
  return into_result_dto(outcome, [](const std::optional<std::string>& v) {
    // An empty optional becomes JSON null, not an empty string.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  });
}

ResultDto into_result_dto(const Result<nlohmann::ordered_json>& outcome) {
  return into_result_dto(outcome, [](const nlohmann::ordered_json& v) { return v; });
}

}  // namespace vexa
