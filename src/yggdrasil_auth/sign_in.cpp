/*
 * Signs players in, switches between saved accounts and signs accounts out against the
 * authentication server. sign_in and sign_out read the accounts and make their network request
 * first, then apply their change through update_auth_state, so the store's lock is not held across
 * those requests. Server refusals, unreachable routes and malformed answers become player-facing
 * errors, each with its own title and hint. The state sent to the page goes through
 * serialize_auth_state with its default, hidden tokens.
 */
#include "yggdrasil_auth/sign_in.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "auth_config/auth_config.h"
#include "hash/digest.h"
#include "http/curl_lib.h"
#include "http/request.h"
#include "http/url.h"
#include "json/write.h"
#include "paths/paths.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa::auth {

namespace {

// How much of a server's refusal text reaches the page.
constexpr std::size_t kServerWordsChars = 500;

UserError no_profile(std::string title, std::string message) {
  return user_error(ErrorCode::no_profile, std::move(title), std::move(message));
}

// `requestUser` false asks for no user object; only the selected profile and the tokens are read
// from the answer.
nlohmann::ordered_json authenticate_body(std::string_view login, std::string_view password,
                                         std::string_view client_token) {
  nlohmann::ordered_json agent = nlohmann::ordered_json::object();
  agent["name"] = "Minecraft";
  agent["version"] = 1;
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["agent"] = std::move(agent);
  body["username"] = login;
  body["password"] = password;
  body["clientToken"] = client_token;
  body["requestUser"] = false;
  return body;
}

// A server's own words as far as the page shows them: the rest of an endless text is
// cut off.
std::string server_words(std::string_view text) {
  // Counts code points, not bytes: a 600-character reply keeps its first 500 characters plus an
  // ellipsis.
  if (paths::code_point_count(text) <= kServerWordsChars) return std::string(text);
  return std::string(paths::first_chars(text, kServerWordsChars)) + "…";
}

// A refused sign-in: the server's own words after ours, else its status.
UserError refusal_error(long status, const std::expected<std::string, std::string>& body) {
  std::optional<std::string> words;
  if (body) {
    if (auto refusal = json::read_text<YggdrasilErrorResponse>(*body)) {
      // `errorMessage` is preferred; `error` is used only when `errorMessage` is absent.
      words = refusal->error_message ? refusal->error_message : refusal->error;
    }
  }
  std::string message;
  // For example, a 500 with an unreadable body gives the status text, and a reply with an empty
  // message gives the generic refusal.
  if (!words) {
    message = "Сервер авторизации вернул статус " + http::status_with_reason(status);
  } else if (words->empty()) {
    message = "Сервер авторизации отклонил вход.";
  } else {
    message = "Сервер авторизации отклонил вход: " + server_words(*words);
  }
  // The login-and-password hint needs both the server's own words and a 401 or 403; a bare 403
  // page suggests retrying later.
  const bool credentials = words && (status == 401 || status == 403);
  return with_hint(no_profile("Ошибка входа", std::move(message)),
                   credentials ? "Проверьте логин и пароль." : "Повторите попытку позже.");
}

UserError unreachable_error(const YggdrasilOutcome& outcome) {
  const PostFailure& failure = outcome.response.error();
  // A trust-store problem, whether seen on the endpoint or in the failure, gets its own error
  // before the insecure case is considered.
  if (trust_store_unreadable(outcome.endpoint) || failure.transport == http::TransportFailure::Kind::trust_store)
    return trust_store_error(outcome.endpoint, "Вход отменён", "пароль", "повторите вход");
  // An insecure route cancels the sign-in with the failure's own text.
  if (failure.kind == PostFailure::Kind::insecure) {
    return with_hint(user_error(ErrorCode::offline, "Небезопасное подключение к серверу авторизации",
                                fmt::format("Вход отменён: {}.", failure.text)),
                     "Повторите попытку позже, когда домен сайта снова станет доступен.");
  }
  // The words of every other failed connection (a catalogue load's too) under the
  // account's own title, code and advice: whatever kind the failure was, it is the
  // authentication server that could not be reached.
  UserError error = http::transport_error(http::TransportFailure{failure.transport, failure.text, {}},
                                          outcome.endpoint.active_yggdrasil_url);
  error.code = ErrorCode::offline;
  error.title = "Сервер авторизации недоступен";
  return with_hint(std::move(error), "Убедитесь, что есть подключение к интернету и сервер авторизации работает.");
}

// When the fault is flagged as a web page, the hint blames the network in between rather than the
// server.
UserError bad_reply_error(const AnswerFault& fault) {
  return with_hint(user_error(ErrorCode::download_failed, "Некорректный ответ сервера",
                              "Ошибка разбора ответа авторизации: " + fault.text),
                   fault.web_page
                       ? "Похоже, вместо сервера авторизации ответил прокси, фильтр провайдера или "
                         "страница входа в сеть Wi-Fi. Проверьте подключение и повторите вход."
                       : "Повторите вход позже. Если ошибка не пройдёт, сообщите о ней администрации сайта.");
}

// Ends a session that will not be kept; only over a route that may carry its token.
void invalidate_quietly(const AuthEndpointStatus& endpoint, const YggdrasilAuthResponse& reply) {
  (void)post_json(endpoint, "/authserver/invalidate", token_request_body(reply.access_token, reply.client_token),
                  kLimitInvalidateTimeout);
}

// Player names match ignoring ASCII case, so "Steve" and "steve" share one saved client token.
bool same_player_name(std::string_view a, std::string_view b) { return http::iequals_ascii(a, b); }

}  // namespace

nlohmann::ordered_json serialize_switch_result(const AuthSwitchResult& result) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["state"] = serialize_auth_state(result.state);
  j["needsRelogin"] = result.needs_relogin;
  j["reloginUsername"] = json::or_null(result.relogin_username);
  return j;
}

// Produces 16 random bytes as hex, giving a 32-character client token.
std::string new_client_token() {
  std::array<unsigned char, 16> bytes{};
  platform::random_bytes(bytes);
  return hash::to_hex(bytes);
}

Result<AuthState> sign_in(const AuthServices& services, std::string_view raw_login, std::string_view password) {
  const AuthConfig config = load_auth_config(services.data_dir);
  // Only the login is trimmed; the password is sent exactly as typed.
  const std::string_view login = paths::trim_white_space(raw_login);
  if (login.empty() || password.empty()) {
    return fail(no_profile("Пустые данные входа", "Введите логин/email и пароль."));
  }
  // The server's address is read by the network library: without it, that is what the
  // player is told, not that the server is out of reach or insecure.
  if (const auto& loaded = http::curl::load(); !loaded) return fail(loaded.error());

  const AuthState saved = load_auth_state(*services.store);
  auto known = std::find_if(saved.accounts.begin(), saved.accounts.end(),
                            [&](const AuthSession& a) { return same_player_name(a.username, login); });
  // A name already saved reuses that account's client token; a new name gets a fresh one.
  const std::string client_token = known != saved.accounts.end() ? known->client_token : new_client_token();

  auto outcome = post_yggdrasil(*services.endpoints, config, "/authserver/authenticate",
                                authenticate_body(login, password, client_token));
  if (!outcome.response) return fail(unreachable_error(outcome));
  const long status = outcome.response->status();
  auto body = read_yggdrasil_body(*outcome.response);
  // The body is read before the status check so that a refusal can quote the server's words.
  if (status < 200 || status > 299) return fail(refusal_error(status, body));

  auto reply = read_auth_answer(body);
  if (!reply) return fail(bad_reply_error(reply.error()));

  // The profile from the answer is stamped with the addresses configured now and marked not
  // expired.
  const AuthSession session{reply->selected_profile.name,
                            reply->selected_profile.id,
                            reply->access_token,
                            reply->client_token,
                            config.site_url,
                            config.yggdrasil_url,
                            false};
  bool over_limit = false;
  // An account with the same uuid is replaced in place and keeps its position; a new one is added
  // only below the limit. In both cases it becomes active.
  auto saved_state = update_auth_state(*services.store, [&](AuthState& state) -> Result<bool> {
    auto same = std::find_if(state.accounts.begin(), state.accounts.end(),
                             [&](const AuthSession& a) { return a.uuid == session.uuid; });
    if (same != state.accounts.end()) {
      *same = session;
    } else if (state.accounts.size() >= kMaxAccounts) {
      // At the limit nothing is saved; the flag carries the refusal out of the closure.
      over_limit = true;
      return false;
    } else {
      state.accounts.push_back(session);
    }
    state.active_uuid = session.uuid;
    return true;
  });
  if (over_limit) {
    // The server has already issued a token for this sign-in, and no account will hold it, so it
    // is invalidated; the result is ignored.
    invalidate_quietly(outcome.endpoint, *reply);
    return fail(no_profile(fmt::format("Достигнут лимит аккаунтов ({})", kMaxAccounts),
                           "Удалите один из сохранённых аккаунтов, чтобы добавить новый."));
  }
  // This also carries any error from loading or saving the accounts.
  return saved_state;
}

Result<AuthSwitchResult> switch_account(const AuthServices& services, std::string_view uuid) {
  const AuthConfig config = load_auth_config(services.data_dir);
  // An unknown uuid fails inside the change, so nothing is written.
  auto switched = update_auth_state(*services.store, [&](AuthState& state) -> Result<bool> {
    const bool saved =
        std::any_of(state.accounts.begin(), state.accounts.end(), [&](const AuthSession& a) { return a.uuid == uuid; });
    if (!saved) {
      return fail(no_profile("Аккаунт не найден", "Выбранный аккаунт отсутствует в списке сохранённых."));
    }
    state.active_uuid = std::string(uuid);
    return true;
  });
  if (!switched) return fail(std::move(switched.error()));

  // The switch is saved before the session is checked over the network, outside
  // update_auth_state's lock.
  auto checked = validate_or_refresh_session(*services.store, *services.endpoints, config, std::string(uuid));
  if (!checked) return fail(std::move(checked.error()));
  AuthSwitchResult result{std::move(*checked), false, std::nullopt};
  // An account that the check marked expired asks the page for a new sign-in under that name.
  if (auto active = find_account(result.state); active && active->expired) {
    result.needs_relogin = true;
    result.relogin_username = active->username;
  }
  return result;
}

Result<AuthState> sign_out(const AuthServices& services, const std::optional<std::string>& uuid) {
  const AuthConfig config = load_auth_config(services.data_dir);
  const AuthState saved = load_auth_state(*services.store);
  // With no uuid given, the active account is signed out; with neither, the saved state is
  // answered unchanged.
  const std::optional<std::string> target = uuid ? uuid : saved.active_uuid;
  if (!target) return saved;

  auto account = std::find_if(saved.accounts.begin(), saved.accounts.end(),
                              [&](const AuthSession& a) { return a.uuid == *target; });
  // The server is told to end the session first and its result is ignored, so the account is
  // removed even when the server cannot be reached.
  if (account != saved.accounts.end()) {
    (void)post_yggdrasil(*services.endpoints, config, "/authserver/invalidate",
                         token_request_body(account->access_token, account->client_token));
  }

  return update_auth_state(*services.store, [&](AuthState& state) -> Result<bool> {
    std::erase_if(state.accounts, [&](const AuthSession& a) { return a.uuid == *target; });
    // Removing the active account makes the first remaining one active, or none.
    if (state.active_uuid == target) {
      state.active_uuid = state.accounts.empty() ? std::nullopt : std::optional(state.accounts.front().uuid);
    }
    return true;
  });
}

}  // namespace vexa::auth
