#pragma once
// GET requests to the outside world under a URL policy: the policy is checked on the
// address and on every redirect (followed here, at most five), the launcher's fixed
// headers are sent, and HTTP statuses and transport failures become the player's
// errors.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/cancel.h"
#include "error/user_error.h"
#include "http/client.h"
#include "http/policy.h"

namespace vexa::http {

inline constexpr std::string_view kUserAgent = "VexaLauncher (+https://github.com/Drevik23/Vexa_Launcher)";
inline constexpr int kMaxRedirects = 5;

// What a failed request met, for a caller whose next step depends on it (and not on the
// player's texts): nothing sent, no answer at all, or an answer of the server that cannot
// be used.
enum class FailureKind : std::uint8_t {
  library_missing,  // nothing sent: libcurl could not be opened, and stays so until a restart
  trust_store,      // no certificate could be checked: this computer's trusted authorities cannot be read
  unreachable,      // no answer: a transport failure (name, connection, TLS, proxy, time-out)
  not_found,        // HTTP 404
  rate_limited,     // HTTP 403 or 429
  server_error,     // any other status, or a redirect that cannot be followed
  refused,          // nothing sent to the address: the policy refuses it
  too_large,        // the answer passed the size asked for, so it is not the file asked for
  newer_format,     // a file of a format newer than this launcher reads: a newer launcher helps
  invalid,          // an answer that cannot be used
  cancelled,
};

struct FetchError {
  UserError error;
  FailureKind kind = FailureKind::invalid;
  // For a rate limit: when it ends, where the server said so (Retry-After, or the reset
  // of a spent quota). Never part of the player's texts.
  std::optional<std::chrono::system_clock::time_point> retry_at{};
};

template <class T>
using Fetched = std::expected<T, FetchError>;

// The outcome with the player's error alone, for a caller that does not look at the kind.
template <class T>
Result<T> without_kind(Fetched<T> fetched) {
  if (!fetched) return fail(std::move(fetched.error().error));
  return std::move(*fetched);
}

// The kind of the error of a status outside 200 to 299.
FailureKind status_kind(long status);

// get_bytes, telling what kind of failure it met.
Fetched<std::string> fetch_bytes(const HttpClient& client, std::string_view url, std::chrono::milliseconds timeout,
                                 std::uint32_t limit, UrlPolicy policy, const CancelToken& token);

// The JSON text of a kind, as the page reads it: "library-missing", "trust-store",
// "unreachable", "not-found", "rate-limited", "server-error", "refused", "too-large",
// "newer-format", "invalid" or "cancelled".
std::string_view failure_kind_text(FailureKind kind);

// get_text, telling what kind of failure it met.
Fetched<std::string> fetch_text(const HttpClient& client, std::string_view url, std::optional<std::string_view> accept,
                                std::chrono::milliseconds timeout, std::uint32_t limit, UrlPolicy policy,
                                const CancelToken& token);

// The answer with its status unchecked; a non-success status is for the caller to judge.
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url, UrlPolicy policy,
                              const HeaderList& extra_headers, std::chrono::milliseconds timeout,
                              const CancelToken& token, const TransferOptions& transfer = {});

// A success status's body of at most `limit` bytes, as UTF-8 text. An `accept` value
// that is not a valid header value is left out.
Result<std::string> get_text(const HttpClient& client, std::string_view url, std::optional<std::string_view> accept,
                             std::chrono::milliseconds timeout, std::uint32_t limit, UrlPolicy policy,
                             const CancelToken& token);
Result<std::string> get_bytes(const HttpClient& client, std::string_view url, std::chrono::milliseconds timeout,
                              std::uint32_t limit, UrlPolicy policy, const CancelToken& token);

// The whole body, refused once it passes `limit` bytes (a stated length above it is
// refused before reading).
Result<std::string> read_body_limited(HttpResponse& response, std::uint32_t limit, const CancelToken& token);

UserError status_error(long status, std::string_view url);
// In the player's words: libcurl's own text is left to the client's log.
UserError transport_error(const TransportFailure& failure, std::string_view url);
// The refusal of an address by the URL policy, worded after the rule it broke: the
// allow-list (which the pack's author answers for) or the plain-https rule.
UserError forbidden_url_error(std::string_view url, UrlPolicy policy);

// The status with its standard reason phrase ("404 Not Found"), or with
// "<unknown status code>" when it has none.
std::string status_with_reason(long status);

// Tab or visible ASCII only: what may travel as a header value.
bool is_valid_header_value(std::string_view value);
// None for valid UTF-8, else a description of the first bad sequence, in the player's
// words, with the line and column of its first byte as an editor shows them.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace vexa::http
