/*
 * Loads, migrates, normalises and saves the signed-in accounts through the AuthStore's cache and
 * file lock. A load answers the cache when it holds a state. Otherwise it sweeps stale temporary
 * files and reads the file, falling back to migrating the single-account file; it then normalises
 * the result and fills the cache. A save makes way for an unreadable file, normalises, writes
 * atomically and only then updates the cache. The public load, save and update functions take the
 * file lock and call the `_locked` helpers, which expect it held; an update runs its load, change
 * and save under one lock.
 */
#include "yggdrasil_auth/auth_store.h"

#include <algorithm>
#include <system_error>

#include "fsutil/fsutil.h"
#include "json/write.h"
#include "log/logger.h"

namespace vexa::auth {

namespace {

namespace fs = std::filesystem;

// The reader's own description may quote a value of the file, which can be a token:
// only the place of the fault is told.
std::expected<AuthState, std::string> parse_state(std::string_view text) {
  // An empty error path means the fault is in the whole value rather than in a field inside it.
  auto state = json::read_text<AuthState>(text);
  if (state) return std::move(*state);
  if (state.error().path.empty()) return std::unexpected(std::string("не является списком аккаунтов"));
  return std::unexpected("недопустимое значение в «" + state.error().path + "»");
}

// Any failure to read or parse the older file yields none, so the file stays where it is and
// migration is simply skipped.
std::optional<AuthSession> read_legacy(const fs::path& path) {
  auto text = fsutil::read_file_if_present(path, fsutil::kMaxStoreFileBytes);
  if (!text || !*text) return std::nullopt;
  auto session = json::read_text<AuthSession>(**text);
  if (!session) return std::nullopt;
  return std::move(*session);
}

AuthState load_locked(AuthStore& store) {
  if (auto cached = store.cached()) return std::move(*cached);
  // A killed writer's temporary file holds tokens too.
  store.sweep_stale_temp_files_once();

  AuthState state;
  auto read = fsutil::read_json_if_present<AuthState>(store.path(), fsutil::kMaxStoreFileBytes, parse_state);
  if (read && *read) {
    state = std::move(**read);
  } else {
    // Writing is allowed when the file was absent, or when the unreadable one was moved aside;
    // writing over an unreadable file still in place would destroy whatever accounts it holds.
    const bool may_write = read || store.set_aside_unreadable(read.error());
    if (auto legacy = read_legacy(store.legacy_path())) {
      state.active_uuid = legacy->uuid;
      state.accounts.push_back(std::move(*legacy));
      // The older file goes only once its account is safe in the new one; otherwise
      // the next start migrates it again.
      if (may_write && write_auth_state(store.path(), state)) {
        std::error_code ignored;
        fs::remove(store.legacy_path(), ignored);
      }
    }
  }
  // The state read from the file is normalised too, since the file may name a missing active
  // account or carry another limit.
  normalize_auth_state(state);
  // The cache is filled even when nothing could be read or written, so later loads answer this
  // state from the cache without reading the file again.
  store.replace_cache(state);
  return state;
}

Result<AuthState> save_locked(AuthStore& store, AuthState state) {
  // A failed make_way_for_save returns before anything is written, leaving the file and the cache
  // as they were.
  if (auto clear = store.make_way_for_save(); !clear) return fail(std::move(clear.error()));
  normalize_auth_state(state);
  if (auto written = write_auth_state(store.path(), state); !written) return fail(std::move(written.error()));
  // The cache changes only after a successful write, so it does not show a state the file lacks.
  store.replace_cache(state);
  return state;
}

}  // namespace

json::ReadResult<AuthSession> AuthSession::read_json(const json::Value& v) {
  json::Record r(v, "struct AuthSession");
  AuthSession out;
  r.required("username", out.username)
      .required("uuid", out.uuid)
      .required("accessToken", out.access_token)
      .required("clientToken", out.client_token)
      .required("siteUrl", out.site_url)
      .required("yggdrasilUrl", out.yggdrasil_url)
      .defaulted("expired", out.expired);
  return r.finish(std::move(out));
}

json::ReadResult<AuthState> AuthState::read_json(const json::Value& v) {
  json::Record r(v, "struct AuthState");
  AuthState out;
  r.defaulted("accounts", out.accounts)
      .optional("activeUuid", out.active_uuid)
      .defaulted("maxAccounts", out.max_accounts);
  return r.finish(std::move(out));
}

// Hidden tokens become empty strings rather than missing keys, so both forms keep the same shape.
nlohmann::ordered_json serialize_auth_session(const AuthSession& session, Tokens tokens) {
  const bool keep = tokens == Tokens::kept;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["username"] = session.username;
  j["uuid"] = session.uuid;
  j["accessToken"] = keep ? session.access_token : std::string();
  j["clientToken"] = keep ? session.client_token : std::string();
  j["siteUrl"] = session.site_url;
  j["yggdrasilUrl"] = session.yggdrasil_url;
  j["expired"] = session.expired;
  return j;
}

nlohmann::ordered_json serialize_auth_state(const AuthState& state, Tokens tokens) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["accounts"] = nlohmann::ordered_json::array();
  for (const auto& account : state.accounts) j["accounts"].push_back(serialize_auth_session(account, tokens));
  j["activeUuid"] = json::or_null(state.active_uuid);
  j["maxAccounts"] = state.max_accounts;
  return j;
}

AuthStore::AuthStore(const fs::path& data_dir, Logger& logger, const Clock& clock)
    : storage::JsonStore<AuthState>(data_dir / "auth_sessions.json", logger, clock,
                                    {"список аккаунтов начат заново", "Аккаунты не сохранены", "аккаунтов"}),
      legacy_path_(data_dir / "auth_session.json") {}

// For example, accounts [A, B] with active C become active A, and no accounts give no active
// account; maxAccounts is set to 3 whatever was read.
void normalize_auth_state(AuthState& state) {
  state.max_accounts = kMaxAccounts;
  auto named = [&](const AuthSession& a) { return state.active_uuid && a.uuid == *state.active_uuid; };
  if (std::any_of(state.accounts.begin(), state.accounts.end(), named)) return;
  state.active_uuid = state.accounts.empty() ? std::nullopt : std::optional(state.accounts.front().uuid);
}

std::optional<AuthSession> find_account(const AuthState& state) {
  if (!state.active_uuid) return std::nullopt;
  for (const auto& account : state.accounts) {
    if (account.uuid == *state.active_uuid) return account;
  }
  return std::nullopt;
}

AuthState load_auth_state(AuthStore& store) {
  // Checking the cache before taking the lock spares the lock on the common path; load_locked
  // checks the cache again under the lock.
  if (auto cached = store.cached()) return std::move(*cached);
  auto file_lock = store.lock_file();
  return load_locked(store);
}

Result<AuthState> save_auth_state(AuthStore& store, AuthState state) {
  auto file_lock = store.lock_file();
  return save_locked(store, std::move(state));
}

Status write_auth_state(const fs::path& path, const AuthState& state) {
  return fsutil::write_json_atomic(path, serialize_auth_state(state, Tokens::kept), fsutil::FileAccess::owner_only);
}

// `change` works on a copy: when it fails or answers false, nothing is written and the loaded
// state is answered unchanged.
Result<AuthState> update_auth_state(AuthStore& store, const std::function<Result<bool>(AuthState&)>& change) {
  auto file_lock = store.lock_file();
  const AuthState current = load_locked(store);
  AuthState changed = current;
  auto save = change(changed);
  if (!save) return fail(std::move(save.error()));
  if (!*save) return current;
  return save_locked(store, std::move(changed));
}

}  // namespace vexa::auth
