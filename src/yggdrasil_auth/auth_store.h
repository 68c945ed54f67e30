#pragma once
// The accounts signed in to the community's authentication server: at most three, one of
// them active. They live in "auth_sessions.json" (mode 0600: it holds the tokens), which
// replaced the single-account "auth_session.json" of older versions.
//
// Every change is a load, a change of a private copy and a save under the store's file
// lock (update_auth_state), so two commands never undo each other; network requests are
// made outside it. The tokens never leave the process except towards the server: every
// answer to the page carries them as empty text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/clock.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "storage/json_store.h"

namespace vexa {
class Logger;
}

namespace vexa::auth {

inline constexpr std::uint32_t kMaxAccounts = 3;

struct AuthSession {
  std::string username;  // the profile's player name
  std::string uuid;      // the profile id; identifies the account here
  std::string access_token;
  std::string client_token;
  std::string site_url;  // the configured addresses at the last sign-in or check
  std::string yggdrasil_url;
  bool expired = false;  // the server refused both validation and refresh

  static json::ReadResult<AuthSession> read_json(const json::Value& v);
  bool operator==(const AuthSession&) const = default;
};

struct AuthState {
  std::vector<AuthSession> accounts;  // in the order they were first added
  std::optional<std::string> active_uuid;
  std::uint64_t max_accounts = kMaxAccounts;

  static json::ReadResult<AuthState> read_json(const json::Value& v);
  bool operator==(const AuthState&) const = default;
};

// How a record is written: with its tokens (the file) or with them as empty text (every
// answer to the page).
enum class Tokens { kept, hidden };

nlohmann::ordered_json serialize_auth_session(const AuthSession& session, Tokens tokens = Tokens::hidden);
nlohmann::ordered_json serialize_auth_state(const AuthState& state, Tokens tokens = Tokens::hidden);

class AuthStore : public storage::JsonStore<AuthState> {
 public:
  AuthStore(const std::filesystem::path& data_dir, Logger& logger, const Clock& clock = system_clock());

  const std::filesystem::path& path() const { return file(); }
  const std::filesystem::path& legacy_path() const { return legacy_path_; }

 private:
  std::filesystem::path legacy_path_;
};

// `maxAccounts` 3; `activeUuid` kept when it names an account exactly, else the first
// account's, else none. The accounts themselves are left as they are.
void normalize_auth_state(AuthState& state);

// A copy of the account whose `uuid` equals `activeUuid` exactly, or none.
std::optional<AuthSession> find_account(const AuthState& state);

// The accounts (a normalised copy). The first call reads the file, else migrates the
// older one, else starts empty; an unreadable file is moved aside with a warning in the
// log first, so no account is overwritten unseen. Never fails.
AuthState load_auth_state(AuthStore& store);

// Normalises and writes the state under the store's lock; the cache follows only a
// successful write. An unreadable file that could not be moved aside is moved first;
// while it cannot be, nothing is written and the answer says so. Answers the state as
// written.
Result<AuthState> save_auth_state(AuthStore& store, AuthState state);

// Writes the state to `path` atomically with mode 0600.
Status write_auth_state(const std::filesystem::path& path, const AuthState& state);

// One change of the accounts under the store's lock: `change` works on the current
// state and answers whether to save it (true) or leave everything as it is (false).
// Answers the normalised state as saved or as it stands, or the first error.
Result<AuthState> update_auth_state(AuthStore& store, const std::function<Result<bool>(AuthState&)>& change);

}  // namespace vexa::auth
