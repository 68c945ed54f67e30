#include "error/user_error.h"

#include <array>

namespace vexa {

namespace {
constexpr std::array<std::string_view, 16> kCodeTexts = {
    "offline",   "github-unavailable", "manifest-invalid", "pack-mismatch",
    "download-failed", "integrity",   "disk-space",       "java",
    "minecraft-install", "conflict",  "cancelled",        "busy",
    "no-profile", "launch-failed",    "filesystem",       "unknown",
};
}  // namespace

std::string_view error_code_text(ErrorCode code) {
  return kCodeTexts.at(static_cast<std::size_t>(code));
}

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

nlohmann::ordered_json serialize_user_error(const UserError& err) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = error_code_text(err.code);
  j["title"] = err.title;
  j["message"] = err.message;
  if (err.hint) j["hint"] = *err.hint;
  return j;
}

std::optional<UserError> parse_user_error(const nlohmann::ordered_json& j) {
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const auto* code = str("code");
  const auto* title = str("title");
  const auto* message = str("message");
  if (!code || !title || !message) return std::nullopt;
  auto c = error_code_from_text(*code);
  if (!c) return std::nullopt;
  UserError e = user_error(*c, *title, *message);
  if (auto it = j.find("hint"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    e.hint = it->get<std::string>();
  }
  return e;
}

}  // namespace vexa
