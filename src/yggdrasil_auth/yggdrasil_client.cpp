/*
 * Talks Yggdrasil to the authentication server. post_json sends one JSON POST and refuses any
 * address that is not HTTPS or local; post_yggdrasil wraps it with one re-probe of the routes and
 * a single retry. Answers are read through read_yggdrasil_body, then either classed by
 * is_token_refusal or parsed strictly by read_auth_answer, whose faults are worded for the player
 * and never echo values from the answer. validate_or_refresh_session ties these together: validate
 * the stored tokens, refresh when they are refused, mark the account expired when refresh is
 * refused too, and save through commit.
 */
#include "yggdrasil_auth/yggdrasil_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "http/curl_lib.h"
#include "http/request.h"
#include "http/url.h"
#include "paths/paths.h"

namespace vexa::auth {

namespace {

nlohmann::ordered_json token_body(const AuthSession& account) {
  return token_request_body(account.access_token, account.client_token);
}

// Three outcomes keep a refusal apart from an outage, so that only a real refusal can expire an
// account.
enum class Answer { accepted, refused, unavailable };

// What the server said to a token: accepted (2xx), refused (the Yggdrasil refusal), or
// nothing usable (no answer, another status, a page that is not the server's).
Answer judge(YggdrasilOutcome& outcome) {
  // The outcome is taken by non-const reference because reading the body consumes the response.
  if (!outcome.response) return Answer::unavailable;
  const long status = outcome.response->status();
  if (status >= 200 && status <= 299) return Answer::accepted;
  auto body = read_yggdrasil_body(*outcome.response);
  // A 401 or 403 without a Yggdrasil error body, such as a proxy's page, counts as unavailable and
  // not as refused.
  return body && is_token_refusal(status, *body) ? Answer::refused : Answer::unavailable;
}

// Puts `after` in the place of `before`, unless another command changed that account
// while the server was being asked.
Result<AuthState> commit(AuthStore& store, const AuthSession& before, const AuthSession& after) {
  // The lambda matches the account by uuid and the unchanged access token. If either no longer
  // matches, it reports false and leaves the state untouched, so a change made meanwhile by
  // another command wins.
  return update_auth_state(store, [&](AuthState& state) -> Result<bool> {
    auto it = std::find_if(state.accounts.begin(), state.accounts.end(),
                           [&](const AuthSession& a) { return a.uuid == before.uuid; });
    if (it == state.accounts.end() || it->access_token != before.access_token) return false;
    *it = after;
    return true;
  });
}

// A body that is no JSON document at all.
AnswerFault document_fault(std::string_view body, const json::ReadError& error) {
  // The body is trimmed first, so an all-whitespace body counts as empty, and front() is only read
  // on a non-empty text.
  const std::string_view text = paths::trim_white_space(body);
  if (text.empty()) return {"сервер прислал пустой ответ"};
  // The true flag marks web_page, telling callers that a proxy or sign-in page answered in place
  // of the server.
  if (text.front() == '<') return {"сервер прислал веб-страницу вместо ответа в формате JSON", true};
  if (error.kind == json::ReadError::Kind::duplicate_field) return {"в ответе дважды указано одно поле"};
  return {"ответ сервера не в формате JSON"};
}

// A document that is not the answer's record: told by the member's place alone.
std::string record_fault_text(const json::ReadError& error) {
  // A dot joins the path and the field only when the path is non-empty. For example, path
  // "selectedProfile" with field "name" gives "selectedProfile.name", while a missing top-level
  // field gives just "accessToken".
  if (error.kind == json::ReadError::Kind::missing_field)
    return fmt::format("в ответе нет поля «{}{}{}»", error.path, error.path.empty() ? "" : ".", error.field);
  // Any other fault with an empty path lies at the root, so the root itself is not an object.
  if (error.path.empty()) return "ответ сервера не является объектом JSON";
  if (error.kind == json::ReadError::Kind::null_value) return fmt::format("поле «{}» в ответе пустое", error.path);
  return fmt::format("у поля «{}» в ответе неверный тип", error.path);
}

}  // namespace

json::ReadResult<YggdrasilProfile> YggdrasilProfile::read_json(const json::Value& v) {
  json::Record r(v, "struct YggdrasilProfile");
  YggdrasilProfile out;
  // Both members are required; a missing one fails the read with missing_field, which
  // record_fault_text names.
  r.required("id", out.id).required("name", out.name);
  return r.finish(std::move(out));
}

json::ReadResult<YggdrasilAuthResponse> YggdrasilAuthResponse::read_json(const json::Value& v) {
  json::Record r(v, "struct YggdrasilAuthResponse");
  YggdrasilAuthResponse out;
  r.required("accessToken", out.access_token)
      .required("clientToken", out.client_token)
      .required("selectedProfile", out.selected_profile);
  return r.finish(std::move(out));
}

// The checks run in order and only the first failing reason is reported.
std::optional<std::string> unusable_answer_reason(const YggdrasilAuthResponse& answer) {
  if (answer.access_token.empty()) return "сервер не выдал токен доступа";
  if (answer.selected_profile.id.empty()) return "у профиля нет идентификатора";
  if (answer.selected_profile.name.empty()) return "у профиля нет имени";
  bool control = false;
  // Each code point is tested: C0 controls below 0x20, DEL at 0x7f and C1 controls up to 0x9f. A
  // name holding a tab (0x09) is refused.
  paths::for_each_char(answer.selected_profile.name, [&](std::int32_t c, std::string_view) {
    control = control || c < 0x20 || (c >= 0x7f && c <= 0x9f);
  });
  // The name is shown, logged and handed to the game as an argument.
  if (control) return "имя профиля содержит управляющие символы";
  return std::nullopt;
}

json::ReadResult<YggdrasilErrorResponse> YggdrasilErrorResponse::read_json(const json::Value& v) {
  json::Record r(v, "struct YggdrasilErrorResponse");
  YggdrasilErrorResponse out;
  // Both members are optional, so an empty object still reads; is_token_refusal then requires that
  // at least one is present.
  r.optional("error", out.error).optional("errorMessage", out.error_message);
  return r.finish(std::move(out));
}

nlohmann::ordered_json token_request_body(std::string_view access_token, std::string_view client_token) {
  // ordered_json keeps accessToken before clientToken in the sent text.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["accessToken"] = access_token;
  body["clientToken"] = client_token;
  return body;
}

std::string yggdrasil_address(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

bool trust_store_unreadable(const AuthEndpointStatus& status) {
  return status.last_error_kind == http::FailureKind::trust_store;
}

UserError trust_store_error(const AuthEndpointStatus& status, std::string_view stopped, std::string_view secret,
                            std::string_view again) {
  return with_hint(
      user_error(ErrorCode::offline, "Не читается файл сертификатов",
                 fmt::format("{}: файл доверенных сертификатов этого компьютера не читается, поэтому защищённое "
                             "подключение к {} невозможно, а {} передаётся только по нему.",
                             stopped, http::host_for_message(status.primary_site_url), secret)),
      fmt::format("Переустановите системный пакет ca-certificates{}, затем {}. Дело не в подключении к интернету.",
                  http::or_check_trust_store(status.client ? status.client->trust_store_file() : std::nullopt), again));
}

bool is_secure_auth_address(std::string_view url) {
  auto parsed = http::Url::parse(url);
  if (!parsed) return false;
  // Plain http is allowed only when is_local_host accepts the address; any other scheme, or an
  // address that does not parse, is refused.
  return parsed->scheme() == "https" || (parsed->scheme() == "http" && is_local_host(url));
}

std::expected<http::HttpResponse, PostFailure> post_json(const AuthEndpointStatus& endpoint, std::string_view path,
                                                         const nlohmann::ordered_json& body,
                                                         std::chrono::milliseconds timeout) {
  // Without libcurl no address can be read, and an address that cannot be read must not
  // be taken for a plain-HTTP one: the failure is the missing library's.
  if (const auto& loaded = http::curl::load(); !loaded) {
    return std::unexpected(
        PostFailure{PostFailure::Kind::transport, loaded.error().message, http::TransportFailure::Kind::library});
  }
  const std::string url = yggdrasil_address(endpoint.request_yggdrasil_url, path);
  // The check runs on the final joined address, so no password or token is written to a plain-HTTP
  // route.
  if (!is_secure_auth_address(url)) {
    return std::unexpected(
        PostFailure{PostFailure::Kind::insecure,
                    fmt::format("сервер авторизации отвечает только по незащищённому HTTP ({}), а пароль и токены "
                                "передаются только по HTTPS",
                                endpoint.active_site_url)});
  }
  http::HttpRequest request{"POST",
                            url,
                            {{"User-Agent", std::string(http::kUserAgent)}, {"Content-Type", "application/json"}},
                            body.dump(),
                            timeout};
  // The token is never cancelled, so only the timeout bounds the request.
  const CancelToken never;
  auto response = endpoint.client->send(request, never);
  if (!response) {
    // The transport kind is kept so that callers can tell, for example, a name lookup failure from
    // a time-out.
    return std::unexpected(PostFailure{PostFailure::Kind::transport, response.error().text, response.error().kind});
  }
  return std::move(*response);
}

YggdrasilOutcome post_yggdrasil(AuthEndpointCache& cache, const AuthConfig& config, std::string_view path,
                                const nlohmann::ordered_json& body) {
  // The first attempt uses the route as resolved without a forced probe; the retry below forces
  // one.
  AuthEndpointStatus endpoint = resolve_auth_endpoint(cache, config, false);
  auto response = post_json(endpoint, path, body, kYggdrasilTimeout);
  if (!response) {
    // No answer: the route may have gone; probe again and try once more.
    endpoint = resolve_auth_endpoint(cache, config, true);
    // There is only one retry; a second failure is returned as it is, for the caller to judge.
    response = post_json(endpoint, path, body, kYggdrasilTimeout);
  }
  // An answer over the route a probe found dead: the server is back, and the status the
  // account card reads must not go on saying otherwise for the rest of its window.
  if (response && every_route_failed(endpoint)) cache.forget_failure();
  return YggdrasilOutcome{std::move(response), std::move(endpoint)};
}

std::expected<std::string, std::string> read_yggdrasil_body(http::HttpResponse& response) {
  // At most kYggdrasilBodyLimit bytes are read.
  auto body = http::read_body_limited(response, kYggdrasilBodyLimit, CancelToken());
  if (!body) {
    // The limit is a whole number of MiB, so the division in the message is exact; at 1 MiB it
    // says 1.
    static_assert(kYggdrasilBodyLimit % (1024 * 1024) == 0);
    // Only the manifest_invalid code is reported as too long; every other read failure is reported
    // as a cut-off answer.
    if (body.error().code == ErrorCode::manifest_invalid) {
      return std::unexpected(fmt::format("ответ сервера длиннее {} МиБ", kYggdrasilBodyLimit / (1024 * 1024)));
    }
    return std::unexpected(std::string("ответ сервера оборвался"));
  }
  return std::move(*body);
}

bool is_token_refusal(long status, std::string_view body) {
  if (status != 401 && status != 403) return false;
  auto refusal = json::read_text<YggdrasilErrorResponse>(body);
  // A 401 whose body is {} is not a refusal, since neither error nor errorMessage is present.
  return refusal && (refusal->error || refusal->error_message);
}

std::expected<YggdrasilAuthResponse, AnswerFault> read_auth_answer(
    const std::expected<std::string, std::string>& body) {
  // The read failure's text is already in the player's words, so it is passed on unchanged.
  if (!body) return std::unexpected(AnswerFault{body.error()});
  auto document = json::parse_strict(*body);
  if (!document) return std::unexpected(document_fault(*body, document.error()));
  auto answer = json::read<YggdrasilAuthResponse>(*document);
  if (!answer) return std::unexpected(AnswerFault{record_fault_text(answer.error())});
  // Even a well-formed record is rejected if its token, profile id or name cannot be saved.
  if (auto why = unusable_answer_reason(*answer)) return std::unexpected(AnswerFault{std::move(*why)});
  return std::move(*answer);
}

Result<AuthState> validate_or_refresh_session(AuthStore& store, AuthEndpointCache& cache, const AuthConfig& config,
                                              const std::optional<std::string>& uuid) {
  const AuthState state = load_auth_state(store);
  // An explicit uuid wins; otherwise the active account is checked.
  const std::optional<std::string> target = uuid ? uuid : state.active_uuid;
  auto found = target ? std::find_if(state.accounts.begin(), state.accounts.end(),
                                     [&](const AuthSession& a) { return a.uuid == *target; })
                      : state.accounts.end();
  if (found == state.accounts.end()) {
    (void)resolve_auth_endpoint(cache, config, false);
    return state;
  }
  const AuthSession& account = *found;

  AuthSession copy = account;
  // The copy is moved to the current addresses. moved records whether that alone requires a save.
  const bool moved = copy.site_url != config.site_url || copy.yggdrasil_url != config.yggdrasil_url;
  copy.site_url = config.site_url;
  copy.yggdrasil_url = config.yggdrasil_url;

  // The stored tokens of the loaded account are sent, not those of the copy.
  auto validated = post_yggdrasil(cache, config, "/authserver/validate", token_body(account));
  switch (judge(validated)) {
    case Answer::unavailable:
      return state;
    case Answer::accepted:
      copy.expired = false;
      // A valid session that neither moved nor was expired needs no write.
      if (!moved && !account.expired) return state;
      return commit(store, account, copy);
    case Answer::refused:
      break;
  }

  auto refreshed = post_yggdrasil(cache, config, "/authserver/refresh", token_body(account));
  // When refresh gets no answer, the account is left exactly as validate saw it.
  if (!refreshed.response) return state;
  const long status = refreshed.response->status();
  auto body = read_yggdrasil_body(*refreshed.response);
  if (status < 200 || status > 299) {
    // An unreadable body or a non-refusal status leaves the account alone; only a real refusal
    // marks it expired.
    if (!body || !is_token_refusal(status, *body)) return state;
    copy.expired = true;
    return commit(store, account, copy);
  }
  auto reply = read_auth_answer(body);
  // A 2xx refresh whose body is unusable is an error, unlike an unreachable server, because the
  // old tokens may already be spent.
  if (!reply) {
    return fail(with_hint(user_error(ErrorCode::download_failed, "Ошибка обновления сессии",
                                     fmt::format("Не удалось обновить сессию: {}.", reply.error().text)),
                          "Повторите попытку позже. Если ошибка не пройдёт, удалите аккаунт в меню аккаунтов и "
                          "войдите в него снова."));
  }
  // The renewed session takes the uuid and name from the answer's profile and the current
  // addresses, and is not expired; commit still matches by the old account's uuid and token.
  AuthSession renewed{reply->selected_profile.name,
                      reply->selected_profile.id,
                      reply->access_token,
                      reply->client_token,
                      config.site_url,
                      config.yggdrasil_url,
                      false};
  return commit(store, account, renewed);
}

Result<AuthState> check_active_session(AuthStore& store, AuthEndpointCache& cache, const AuthConfig& config) {
  // The active account is chosen by passing no uuid.
  return validate_or_refresh_session(store, cache, config, std::nullopt);
}

}  // namespace vexa::auth
