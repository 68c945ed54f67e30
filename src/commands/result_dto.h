#pragma once
// The envelope of every command's answer: {"ok":true,"value":…} or
// {"ok":false,"error":{…}}, written as compact JSON with `ok` first.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error/user_error.h"

namespace vexa {

struct ResultDto {
  bool ok = true;
  nlohmann::ordered_json value;  // null when the command has no answer
  std::optional<UserError> error;

  static ResultDto success(nlohmann::ordered_json value = nullptr);
  static ResultDto failure(UserError error);

  // Compact JSON; text that is not valid UTF-8 is written with U+FFFD in its place.
  std::string to_json() const;
};

// Compact JSON of any value, with the same treatment of invalid UTF-8.
std::string to_compact_json(const nlohmann::ordered_json& value);

ResultDto into_result_dto(const Status& outcome);
ResultDto into_result_dto(const Result<bool>& outcome);
ResultDto into_result_dto(const Result<std::string>& outcome);
ResultDto into_result_dto(const Result<std::optional<std::string>>& outcome);
ResultDto into_result_dto(const Result<nlohmann::ordered_json>& outcome);

// A record answer: `serialize` writes the record as the page sees it.
template <class T, class Serialize>
ResultDto into_result_dto(const Result<T>& outcome, Serialize&& serialize) {
  if (!outcome) return ResultDto::failure(outcome.error());
  return ResultDto::success(serialize(*outcome));
}

}  // namespace vexa
