/*
 * Sends GET requests under a URL policy, follows redirects hop by hop, reads bodies up to a byte
 * limit, and turns transport failures and HTTP statuses into user-facing errors tagged with a
 * FailureKind. get_following does the core work: each hop is parsed, judged by the policy on its
 * normalised text, sent, and either returned or joined with its Location to form the next hop.
 * fetch_body adds the 2xx check and the rate-limit timing, and read_limited caps the body. The
 * public entry points either keep the kind (Fetched) or pass through without_kind (Result). The
 * remaining functions build messages and validate header values and UTF-8 text.
 */
#include "http/request.h"

#include <fmt/format.h>

#include <ctime>

#include "http/curl_lib.h"
#include "http/url.h"
#include "json/place.h"

namespace vexa::http {

namespace {

// Starts from the two fixed headers. Each extra header whose name matches one of them, ignoring
// ASCII case, overwrites its value but keeps the fixed spelling of the name; any other extra is
// appended. Example: extras {"user-agent": "x", "Accept": "y"} give User-Agent x, Cache-Control
// no-cache, Accept y. Among extras that share a fixed name the last one wins, and repeated other
// names are all appended.
HeaderList request_headers(const HeaderList& extra) {
  HeaderList headers = {{"User-Agent", std::string(kUserAgent)}, {"Cache-Control", "no-cache"}};
  for (const auto& [name, value] : extra) {
    bool replaced = false;
    for (auto& [fixed_name, fixed_value] : headers) {
      if (iequals_ascii(fixed_name, name)) {
        fixed_value = value;
        replaced = true;
      }
    }
    if (!replaced) headers.emplace_back(name, value);
  }
  return headers;
}

UserError redirect_error(std::string message) {
  return user_error(ErrorCode::github_unavailable, "Некорректный редирект", std::move(message));
}

// A phrase of the client's as a sentence of its own: the first letter in upper case (the
// phrases start with an ASCII or a basic Cyrillic letter) and a full stop.
std::string as_sentence(std::string phrase) {
  // Works on raw bytes. An ASCII letter is shifted down by 0x20, and a two-byte letter is
  // rewritten in place: 0xD0 0xB5 becomes 0xD0 0x95, and 0xD1 0x85 becomes 0xD0 0xA5. The string
  // never changes length.
  auto* b = reinterpret_cast<unsigned char*>(phrase.data());
  if (!phrase.empty() && b[0] >= 'a' && b[0] <= 'z') {
    b[0] = static_cast<unsigned char>(b[0] - 0x20);
  } else if (phrase.size() >= 2 && b[0] == 0xD0 && b[1] >= 0xB0 && b[1] <= 0xBF) {  // а..п
    b[1] = static_cast<unsigned char>(b[1] - 0x20);
  } else if (phrase.size() >= 2 && b[0] == 0xD1 && b[1] >= 0x80 && b[1] <= 0x8F) {  // р..я
    b[0] = 0xD0;
    b[1] = static_cast<unsigned char>(b[1] + 0x20);
  }
  // An empty phrase stays empty, and a phrase already ending in a full stop does not get a second
  // one.
  if (!phrase.empty() && phrase.back() != '.') phrase += '.';
  return phrase;
}

std::unexpected<FetchError> failed(UserError error, FailureKind kind) {
  return std::unexpected(FetchError{std::move(error), kind});
}

// Cancellation and an unreadable trust store keep their own kinds so callers can tell them apart;
// every other transport failure counts as unreachable.
std::unexpected<FetchError> failed(const TransportFailure& failure, std::string_view url) {
  if (failure.kind == TransportFailure::Kind::cancelled) return failed(cancelled_error(), FailureKind::cancelled);
  // Not the server's or the connection's: this computer cannot check any certificate.
  if (failure.kind == TransportFailure::Kind::trust_store)
    return failed(transport_error(failure, url), FailureKind::trust_store);
  return failed(transport_error(failure, url), FailureKind::unreachable);
}

// Sends at most kMaxRedirects + 1 requests. Each hop is checked for cancellation and policy before
// anything is sent. The same headers and timeout go with every hop, including hops to a redirected
// host.
Fetched<HttpResponse> get_following(const HttpClient& client, std::string_view url, UrlPolicy policy,
                                    const HeaderList& extra_headers, std::chrono::milliseconds timeout,
                                    const CancelToken& token, const TransferOptions& transfer) {
  // Before the address is judged: without libcurl no address parses, and nothing is sent.
  if (const auto& loaded = curl::load(); !loaded) return failed(loaded.error(), FailureKind::library_missing);
  const HeaderList headers = request_headers(extra_headers);
  std::string current(url);
  for (int request = 0; request <= kMaxRedirects; ++request) {
    if (auto ok = token.check_cancelled(); !ok) return failed(ok.error(), FailureKind::cancelled);
    // The policy judges exactly the text that curl is given: the address in its
    // standard form, never the raw text a caller or a server wrote.
    auto parsed = Url::parse(current);
    // A text that does not parse is refused with the same error as one the policy forbids.
    if (!parsed || !is_allowed_by_policy(parsed->text(), policy))
      return failed(forbidden_url_error(current, policy), FailureKind::refused);

    auto response = client.send(HttpRequest{"GET", parsed->text(), headers, std::nullopt, timeout, transfer}, token);
    // The transport error names the current hop's address, so the message shows the host that
    // actually failed.
    if (!response) return failed(response.error(), current);
    const long status = response->status();
    auto location = response->header("Location");
    // Anything outside 3xx is handed back as it stands, and so is a 3xx whose Location is missing
    // or holds bytes a header value may not contain. fetch_body then reports such a 3xx as a
    // server status.
    if (status < 300 || status > 399 || !location || !is_valid_header_value(*location)) {
      return std::move(*response);
    }

    // A relative Location is resolved against the current address; a join error ends the walk as a
    // server error.
    auto next = parsed->join(*location);
    if (!next) return failed(redirect_error(next.error()), FailureKind::server_error);
    response->discard_body(token);
    current = next->text();
  }
  // Reached only when the last allowed hop was itself a usable redirect; the message names the
  // address the caller started from.
  return failed(user_error(ErrorCode::github_unavailable, "Слишком много перенаправлений",
                           fmt::format("Адрес {} перенаправляет по кругу.", url)),
                FailureKind::server_error);
}

// First rejects a declared Content-Length above the limit, then counts the real bytes as they
// arrive, because the declared length may be absent. A body of exactly `limit` bytes passes: with
// limit 1000 and 900 bytes held, a 100-byte piece is accepted but a 101-byte piece is not.
Fetched<std::string> read_limited(HttpResponse& response, std::uint32_t limit, const CancelToken& token) {
  auto too_large = [limit] {
    return failed(user_error(ErrorCode::manifest_invalid, "Слишком большой ответ",
                             fmt::format("Ответ сервера превышает {} байт.", limit)),
                  FailureKind::too_large);
  };
  std::string body;
  if (auto length = response.content_length()) {
    if (*length > limit) return too_large();
    body.reserve(static_cast<std::size_t>(*length));
  }
  bool over = false;
  auto end = response.read_body(
      [&](std::string_view piece) {
        if (body.size() + piece.size() > limit) {
          // The flag tells this deliberate stop apart from a transport failure, and it is checked
          // before `end`.
          over = true;
          return false;
        }
        body.append(piece);
        return true;
      },
      token);
  if (over) return too_large();
  if (!end) {
    // A cancelled read reports cancellation; any other read failure becomes an unreachable error
    // built from the client's description.
    if (end.error().kind == TransportFailure::Kind::cancelled) return failed(cancelled_error(), FailureKind::cancelled);
    return failed(
        user_error(ErrorCode::github_unavailable, "Ошибка чтения ответа", as_sentence(end.error().description())),
        FailureKind::unreachable);
  }
  return body;
}

using Clock = std::chrono::system_clock;

// `count` seconds after `base`, where the clock can hold that time.
std::optional<Clock::time_point> seconds_after(Clock::time_point base, std::uint64_t count) {
  // The number of whole seconds left between `base` and the largest time the clock holds; a count
  // above this returns nothing instead of overflowing.
  const auto room = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max() - base).count();
  if (room < 0 || count > static_cast<std::uint64_t>(room)) return std::nullopt;
  return base + std::chrono::seconds(static_cast<std::int64_t>(count));
}

// When a rate limit ends, as its answer tells: Retry-After (seconds after `now`, or an
// HTTP date in any of its three forms), or the reset (Unix seconds) of a quota with
// nothing left; the later of the two when both are given. A reset beside requests left
// belongs to a quota that did not cause this refusal.
std::optional<Clock::time_point> rate_limit_end(const HttpResponse& response, Clock::time_point now) {
  std::optional<Clock::time_point> end;
  const auto later = [&end](std::optional<Clock::time_point> t) {
    if (t && (!end || *t > *end)) end = t;
  };
  // A numeric Retry-After is a delay counted from `now`.
  if (const auto delay = response.count_header("Retry-After")) {
    later(seconds_after(now, *delay));
  } else if (const auto retry = response.header("Retry-After")) {
    // Otherwise the header is tried as an HTTP date through libcurl, where a negative result means
    // it did not parse. Dates and quota resets are Unix seconds, so both are counted from the
    // clock's epoch rather than from `now`.
    if (const std::time_t date = curl::fn().getdate(retry->c_str(), nullptr); date >= 0)
      later(seconds_after(Clock::time_point{}, static_cast<std::uint64_t>(date)));
  }
  // Comparing the optional count with 0u is true only when the header is present and reads zero,
  // so a missing header leaves the reset unused. Example: Retry-After 120 with Remaining 0 and a
  // reset 300 seconds away yields the reset, the later of the two.
  if (response.count_header("X-RateLimit-Remaining") == 0u) {
    if (const auto reset = response.count_header("X-RateLimit-Reset"))
      later(seconds_after(Clock::time_point{}, *reset));
  }
  return end;
}

// A non-2xx answer, including a 3xx handed back by get_following, becomes a status error with its
// kind. Only a rate-limited answer gets a retry time, measured from the system clock's present.
Fetched<std::string> fetch_body(const HttpClient& client, std::string_view url, const HeaderList& extra,
                                std::chrono::milliseconds timeout, std::uint32_t limit, UrlPolicy policy,
                                const CancelToken& token) {
  auto response = get_following(client, url, policy, extra, timeout, token, {});
  if (!response) return std::unexpected(std::move(response.error()));
  const long status = response->status();
  if (status < 200 || status > 299) {
    FetchError error{status_error(status, url), status_kind(status)};
    if (error.kind == FailureKind::rate_limited) error.retry_at = rate_limit_end(*response, Clock::now());
    return std::unexpected(std::move(error));
  }
  return read_limited(*response, limit, token);
}

}  // namespace

// AnyHttps refuses only addresses that do not parse, are not https, carry a user or password, or
// lack a host, so its message names those conditions. The other policies fail on the allow-list
// and get a hint instead.
UserError forbidden_url_error(std::string_view url, UrlPolicy policy) {
  const char* const kTitle = "Запрещённый адрес загрузки";
  if (policy == UrlPolicy::AnyHttps) {
    return user_error(
        ErrorCode::manifest_invalid, kTitle,
        fmt::format("Адрес {} не разрешён: загрузка идёт только по https, без имени и пароля в адресе.", url));
  }
  return with_hint(
      user_error(ErrorCode::manifest_invalid, kTitle, fmt::format("Адрес {} не входит в список разрешённых.", url)),
      "Владелец сборки должен размещать файлы на GitHub (Releases или raw).");
}

// The Result form of the redirect walk, passed through without_kind for callers that need no
// failure kind.
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url, UrlPolicy policy,
                              const HeaderList& extra_headers, std::chrono::milliseconds timeout,
                              const CancelToken& token, const TransferOptions& transfer) {
  return without_kind(get_following(client, url, policy, extra_headers, timeout, token, transfer));
}

Result<std::string> read_body_limited(HttpResponse& response, std::uint32_t limit, const CancelToken& token) {
  return without_kind(read_limited(response, limit, token));
}

// An Accept value that is not a valid header value is silently left out rather than failing the
// request. The body must then be well-formed UTF-8, or the answer fails as invalid with the
// position of the first bad byte.
Fetched<std::string> fetch_text(const HttpClient& client, std::string_view url, std::optional<std::string_view> accept,
                                std::chrono::milliseconds timeout, std::uint32_t limit, UrlPolicy policy,
                                const CancelToken& token) {
  HeaderList extra;
  if (accept && is_valid_header_value(*accept)) extra.emplace_back("Accept", std::string(*accept));
  auto body = fetch_body(client, url, extra, timeout, limit, policy, token);
  if (!body) return body;
  if (auto bad = utf8_error(*body)) {
    return failed(user_error(ErrorCode::manifest_invalid, "Некорректная кодировка текста", *bad), FailureKind::invalid);
  }
  return body;
}

Fetched<std::string> fetch_bytes(const HttpClient& client, std::string_view url, std::chrono::milliseconds timeout,
                                 std::uint32_t limit, UrlPolicy policy, const CancelToken& token) {
  return fetch_body(client, url, {}, timeout, limit, policy, token);
}

Result<std::string> get_text(const HttpClient& client, std::string_view url, std::optional<std::string_view> accept,
                             std::chrono::milliseconds timeout, std::uint32_t limit, UrlPolicy policy,
                             const CancelToken& token) {
  return without_kind(fetch_text(client, url, accept, timeout, limit, policy, token));
}

Result<std::string> get_bytes(const HttpClient& client, std::string_view url, std::chrono::milliseconds timeout,
                              std::uint32_t limit, UrlPolicy policy, const CancelToken& token) {
  return without_kind(fetch_bytes(client, url, timeout, limit, policy, token));
}

// 403 and 429 both count as rate limiting, and every other non-404 status, 4xx included, is a
// server error. status_error groups the statuses the same way.
FailureKind status_kind(long status) {
  if (status == 404) return FailureKind::not_found;
  if (status == 403 || status == 429) return FailureKind::rate_limited;
  return FailureKind::server_error;
}

// FailureKind::invalid breaks out to the final return, which also catches any value outside the
// listed enumerators.
std::string_view failure_kind_text(FailureKind kind) {
  switch (kind) {
    case FailureKind::library_missing:
      return "library-missing";
    case FailureKind::trust_store:
      return "trust-store";
    case FailureKind::unreachable:
      return "unreachable";
    case FailureKind::not_found:
      return "not-found";
    case FailureKind::rate_limited:
      return "rate-limited";
    case FailureKind::server_error:
      return "server-error";
    case FailureKind::refused:
      return "refused";
    case FailureKind::too_large:
      return "too-large";
    case FailureKind::newer_format:
      return "newer-format";
    case FailureKind::cancelled:
      return "cancelled";
    case FailureKind::invalid:
      break;
  }
  return "invalid";
}

// Each message names only the host, except the 404 message, which also gives the full address.
UserError status_error(long status, std::string_view url) {
  const std::string host = host_for_message(url);
  if (status == 403 || status == 429) {
    return with_hint(user_error(ErrorCode::github_unavailable, "Превышен лимит запросов",
                                fmt::format("{} временно ограничил запросы (HTTP {}).", host, status)),
                     "Подождите несколько минут и повторите попытку.");
  }
  if (status == 404) {
    return with_hint(user_error(ErrorCode::github_unavailable, "Файл не найден",
                                fmt::format("Сервер {} ответил «не найдено» (404) для {}.", host, url)),
                     "Проверьте адрес репозитория и что файл опубликован (релиз не в статусе черновика).");
  }
  return with_hint(
      user_error(ErrorCode::github_unavailable, "Ошибка сервера", fmt::format("{} вернул HTTP {}.", host, status)),
      "Повторите попытку позже.");
}

// Cancellation returns the shared cancelled error; any kind not listed falls to the default, which
// quotes the client's description.
UserError transport_error(const TransportFailure& failure, std::string_view url) {
  const std::string host = host_for_message(url);
  switch (failure.kind) {
    case TransportFailure::Kind::cancelled:
      return cancelled_error();
    case TransportFailure::Kind::timeout:
      return with_hint(
          user_error(ErrorCode::github_unavailable, "Сервер не отвечает", fmt::format("{} не ответил вовремя.", host)),
          "Проверьте интернет, VPN или прокси и повторите попытку.");
    case TransportFailure::Kind::name_lookup:
      return with_hint(
          user_error(ErrorCode::offline, "Нет подключения к интернету",
                     fmt::format("Не удалось найти сервер {}. Похоже, нет интернета или не работает DNS.", host)),
          "Проверьте подключение и нажмите «Повторить».");
    case TransportFailure::Kind::trust_store:
      return with_hint(user_error(ErrorCode::github_unavailable, "Не читается файл сертификатов",
                                  fmt::format("Не удалось подключиться к {}: {}", host, failure.description())),
                       "Дело не в подключении к интернету: после переустановки пакета ca-certificates повторите "
                       "попытку.");
    default:
      return with_hint(user_error(ErrorCode::github_unavailable, "Сервер недоступен",
                                  fmt::format("Не удалось подключиться к {}: {}", host, failure.description())),
                       "Проверьте подключение к интернету и повторите попытку.");
  }
}

// A linear search of a fixed table; an absent code still prints its number. Example: 206 gives
// "206 Partial Content" and 299 gives "299 <unknown status code>".
std::string status_with_reason(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return fmt::format("{} {}", status, phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

// Accepts only tab and printable ASCII. CR, LF and the other control bytes are refused so a value
// cannot end its header line early. Any byte from 0x80 up is refused as well, so non-ASCII text
// never goes into a header. An empty value is valid.
bool is_valid_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c == 0x7F)) return false;
    if (c >= 0x80) return false;
  }
  return true;
}

// Returns nothing for valid UTF-8; otherwise returns a message placed at the lead byte of the
// first bad sequence. Example: E2 82 AC is a width-3 lead followed by two bytes within 80..BF, so
// i moves on by 3.
std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto invalid_at = [bytes](std::size_t i) {
    return json::placed_at(bytes, i, "недопустимая последовательность UTF-8");
  };
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    // Only the second byte's range is narrowed: E0 needs A0 or more to refuse overlong forms, ED
    // stops at 9F to refuse surrogates, F0 needs 90 or more, and F4 stops at 8F to stay at or
    // below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      width = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      width = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      width = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // C0 and C1 would only start overlong forms, and bytes 80..BF cannot lead a sequence, so
      // they all end here, as do F5 and above.
      return invalid_at(i);
    }
    for (std::size_t k = 1; k < width; ++k) {
      // A sequence cut off by the end of the text gets its own message, still placed at its lead
      // byte.
      if (i + k >= n) return json::placed_at(bytes, i, "текст обрывается посреди символа UTF-8");
      const unsigned char b = s[i + k];
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) return invalid_at(i);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace vexa::http
