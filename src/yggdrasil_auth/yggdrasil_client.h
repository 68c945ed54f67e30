#pragma once
// The Yggdrasil exchange with the community's authentication server: JSON POSTs under
// "/authserver/" on the route that resolve_auth_endpoint chose, and the check of a saved
// session before it is used (validate, else refresh, else mark it expired).
//
// Passwords and tokens travel over HTTPS only: a plain-HTTP route is never sent them
// (loopback addresses excepted, which never leave the machine). Only the server's refusal
// of a token (401 or 403 with a Yggdrasil error body) counts as a refusal; other
// statuses (5xx, 429, a proxy's challenge page) mean the server cannot answer now.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth_config/auth_config.h"
#include "auth_config/endpoint.h"
#include "error/user_error.h"
#include "http/client.h"
#include "json/strict.h"
#include "yggdrasil_auth/auth_store.h"

namespace vexa::auth {

inline constexpr std::chrono::seconds kYggdrasilTimeout{8};
// Yggdrasil answers are small; anything longer is not one.
inline constexpr std::uint32_t kYggdrasilBodyLimit = 1024 * 1024;

struct YggdrasilProfile {
  std::string id;
  std::string name;
  static json::ReadResult<YggdrasilProfile> read_json(const json::Value& v);
};

// The answer of authenticate and refresh.
struct YggdrasilAuthResponse {
  std::string access_token;
  std::string client_token;
  YggdrasilProfile selected_profile;
  static json::ReadResult<YggdrasilAuthResponse> read_json(const json::Value& v);
};

// Why an answer of authenticate or refresh cannot become a saved account (an empty
// token, profile id or name, a name with control characters); none when it can.
std::optional<std::string> unusable_answer_reason(const YggdrasilAuthResponse& answer);

// The body of a refusal.
struct YggdrasilErrorResponse {
  std::optional<std::string> error;
  std::optional<std::string> error_message;
  static json::ReadResult<YggdrasilErrorResponse> read_json(const json::Value& v);
};

// Why a request got no answer.
struct PostFailure {
  enum class Kind {
    transport,  // no connection, name lookup, TLS, time-out
    insecure,   // the only route is plain HTTP, which carries no secrets
  };
  Kind kind = Kind::transport;
  std::string text;
  // What kind of transport failure it was (a name not found, a time-out...).
  http::TransportFailure::Kind transport = http::TransportFailure::Kind::other;
};

// Every route over HTTPS failed because this computer's file of trusted authorities
// cannot be read (also when plain HTTP then answered): the player mends that file, the
// server and the connection may be fine. `stopped` says what did not happen ("Вход
// отменён"), `secret` what travels only over HTTPS, `again` how to try again.
bool trust_store_unreadable(const AuthEndpointStatus& status);
UserError trust_store_error(const AuthEndpointStatus& status, std::string_view stopped, std::string_view secret,
                            std::string_view again);

struct YggdrasilOutcome {
  std::expected<http::HttpResponse, PostFailure> response;
  // The route of the attempt that gave this outcome.
  AuthEndpointStatus endpoint;
};

// {accessToken, clientToken}: the body of validate, refresh and invalidate.
nlohmann::ordered_json token_request_body(std::string_view access_token, std::string_view client_token);

// Joins a Yggdrasil base address and a path ("/authserver/…"), dropping trailing "/".
std::string yggdrasil_address(std::string_view base, std::string_view path);

// True when secrets may be sent to this address: https, or a loopback host.
bool is_secure_auth_address(std::string_view url);

// Sends one POST with a JSON body over `endpoint`'s route: never over plain HTTP.
std::expected<http::HttpResponse, PostFailure> post_json(const AuthEndpointStatus& endpoint, std::string_view path,
                                                         const nlohmann::ordered_json& body,
                                                         std::chrono::milliseconds timeout);

// One POST over the current route; when it gets no answer, the routes are probed again
// and it is sent once more. Never an error of its own: the caller judges the outcome.
YggdrasilOutcome post_yggdrasil(AuthEndpointCache& cache, const AuthConfig& config, std::string_view path,
                                const nlohmann::ordered_json& body);

// The whole body of an answer as text, or why it could not be read (in the player's
// words, as an AnswerFault's text).
std::expected<std::string, std::string> read_yggdrasil_body(http::HttpResponse& response);

// Why an answer of authenticate or refresh is of no use.
struct AnswerFault {
  // In the player's words, lower case, without a full stop; never a value of the answer
  // (which could be a token), never the JSON reader's own English.
  std::string text;
  // A web page came in place of the answer: a proxy's, a filter's, a network's sign-in.
  bool web_page = false;
};

// The answer of authenticate or refresh from its body as read_yggdrasil_body gave it.
std::expected<YggdrasilAuthResponse, AnswerFault> read_auth_answer(const std::expected<std::string, std::string>& body);

// 401 or 403 with a Yggdrasil error body: the server refused the token.
bool is_token_refusal(long status, std::string_view body);

// Checks the account `uuid` (else the active one): validate, else refresh, else mark it
// expired. A server that cannot be reached leaves the account as it is. Saves only what
// changed; answers the accounts.
Result<AuthState> validate_or_refresh_session(AuthStore& store, AuthEndpointCache& cache, const AuthConfig& config,
                                              const std::optional<std::string>& uuid);

// The check before play, for the active account.
Result<AuthState> check_active_session(AuthStore& store, AuthEndpointCache& cache, const AuthConfig& config);

}  // namespace vexa::auth
