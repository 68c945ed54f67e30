#pragma once
// The error every operation reports to the player: a code the page branches on and
// Russian texts written for the player. Failures travel as values (Result<T>).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vexa {

enum class ErrorCode : std::uint8_t {
  offline,
  github_unavailable,
  manifest_invalid,
  pack_mismatch,
  download_failed,
  integrity,
  disk_space,
  java,
  minecraft_install,
  conflict,
  cancelled,
  busy,
  no_profile,
  launch_failed,
  filesystem,
  unknown,
  // A library the launcher opens while it runs could not be opened: nothing helps until
  // it is installed and the launcher started again.
  library_missing,
};
inline constexpr ErrorCode kLastErrorCode = ErrorCode::library_missing;

// The kebab-case JSON text of a code ("github-unavailable").
std::string_view error_code_text(ErrorCode code);
// The code named by its JSON text; none for any other text.
std::optional<ErrorCode> error_code_from_text(std::string_view text);

struct UserError {
  ErrorCode code = ErrorCode::unknown;
  std::string title;
  std::string message;
  std::optional<std::string> hint;

  // "{title}: {message}", the one-line form used in logs and stored error texts.
  std::string text() const;

  bool operator==(const UserError&) const = default;
};

// A failure that is dropped on the floor is a compile warning: every caller either
// looks at the result or says with (void) that it does not care.
template <class T>
class [[nodiscard]] Result : public std::expected<T, UserError> {
 public:
  using Base = std::expected<T, UserError>;
  using Base::Base;
  Result(const Base& other) : Base(other) {}        // NOLINT: implicit on purpose
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT
};
using Status = Result<void>;

UserError user_error(ErrorCode code, std::string title, std::string message);
UserError with_hint(UserError err, std::string hint);

// Shorthand for returning an error from a function that answers Result<T>.
inline std::unexpected<UserError> fail(UserError err) { return std::unexpected(std::move(err)); }
inline std::unexpected<UserError> fail(ErrorCode code, std::string title, std::string message) {
  return std::unexpected(user_error(code, std::move(title), std::move(message)));
}

// {"code","title","message"[,"hint"]}; an absent hint is left out, not written as null.
nlohmann::ordered_json serialize_user_error(const UserError& err);

}  // namespace vexa
