#pragma once
// Signing in with a login and password, switching the active account, and signing out:
// the work behind auth_login, auth_switch_account and auth_logout.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth_config/endpoint.h"
#include "error/user_error.h"
#include "yggdrasil_auth/auth_store.h"

namespace vexa::auth {

// What the account operations work with: the data folder (for "auth_config.json"), the
// account store and the route cache with its shared client.
struct AuthServices {
  std::filesystem::path data_dir;
  std::shared_ptr<AuthStore> store;
  std::shared_ptr<AuthEndpointCache> endpoints;
};

struct AuthSwitchResult {
  AuthState state;
  bool needs_relogin = false;                   // the active account is marked expired
  std::optional<std::string> relogin_username;  // its player name then
};

// {state, needsRelogin, reloginUsername}, tokens hidden.
nlohmann::ordered_json serialize_switch_result(const AuthSwitchResult& result);

inline constexpr std::chrono::seconds kLimitInvalidateTimeout{4};

// 32 lower-case hex digits from the system's random source.
std::string new_client_token();

// Signs in and makes the account active (replacing a saved account of the same profile);
// a fourth account is refused after its fresh session is ended on the server.
Result<AuthState> sign_in(const AuthServices& services, std::string_view login, std::string_view password);

// Makes a saved account active, then checks its session.
Result<AuthSwitchResult> switch_account(const AuthServices& services, std::string_view uuid);

// Ends the account's session on the server (whatever the answer) and removes it.
Result<AuthState> sign_out(const AuthServices& services, const std::optional<std::string>& uuid);

}  // namespace vexa::auth
