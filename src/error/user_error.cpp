/*
 * Turns error codes into their JSON texts through one array indexed by the enum's value. It also
 * builds player errors and serializes them with members in a fixed order.
 */
#include "error/user_error.h"

#include <array>

namespace vexa {

namespace {
// The order must follow ErrorCode: each text's index is its code's numeric value, and the size
// follows kLastErrorCode.
constexpr std::array<std::string_view, static_cast<std::size_t>(kLastErrorCode) + 1> kCodeTexts = {
    "offline",           "github-unavailable", "manifest-invalid", "pack-mismatch",
    "download-failed",   "integrity",          "disk-space",       "java",
    "minecraft-install", "conflict",           "cancelled",        "busy",
    "no-profile",        "launch-failed",      "filesystem",       "unknown",
    "library-missing",
};
}  // namespace

// at() throws std::out_of_range for a value beyond the table rather than reading past it.
std::string_view error_code_text(ErrorCode code) { return kCodeTexts.at(static_cast<std::size_t>(code)); }

// Linear scan over the table; a text that matches no entry gives none.
std::optional<ErrorCode> error_code_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kCodeTexts.size(); ++i)
    if (kCodeTexts[i] == text) return static_cast<ErrorCode>(i);
  return std::nullopt;
}

std::string UserError::text() const {
  std::string out;
  out.reserve(title.size() + 2 + message.size());
  out += title;
  out += ": ";
  out += message;
  return out;
}

UserError user_error(ErrorCode code, std::string title, std::string message) {
  return UserError{code, std::move(title), std::move(message), std::nullopt};
}

UserError with_hint(UserError err, std::string hint) {
  err.hint = std::move(hint);
  return err;
}

// ordered_json keeps insertion order, so members come out as code, title, message, then hint only
// when set.
nlohmann::ordered_json serialize_user_error(const UserError& err) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = error_code_text(err.code);
  j["title"] = err.title;
  j["message"] = err.message;
  if (err.hint) j["hint"] = *err.hint;
  return j;
}

}  // namespace vexa
