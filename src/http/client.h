#pragma once
// The one shared HTTP client: libcurl with TLS verification always on, a connect
// time-out, no automatic redirects, DNS answers and TLS sessions shared by every
// thread, and idle connections kept for the next request to the same origin.
// Copies share the same client.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/cancel.h"

namespace vexa {
class Logger;
}

namespace vexa::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Where requests really go and which authority is trusted, for tests against a local
// server. Production builds the client without overrides; nothing reads them from
// files or the environment.
struct NetworkOverrides {
  // curl CONNECT_TO entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"; "::127.0.0.1:8443"
  // sends every request there). The request keeps its host name for TLS and Host.
  std::vector<std::string> connect_to;
  // Trust only the authorities in this PEM file (the system store is not consulted).
  std::optional<std::filesystem::path> ca_file;
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{20'000};
  // Fixed host-to-address routes, curl RESOLVE entries ("HOST:PORT:ADDRESS", an IPv6
  // address in square brackets). Under network overrides the route still holds: the
  // request goes where the overrides send that address and port.
  std::vector<std::string> resolve;
};

// How one transfer is paced and sized, beyond its total time-out.
struct TransferOptions {
  // The transfer fails as a time-out once this long passes without a byte of the answer
  // arriving while it is being waited for or read; zero means no such limit.
  std::chrono::milliseconds stall_limit{0};
  // The body's expected length, when known: the receive buffer is sized to it.
  std::optional<std::uint64_t> expected_body;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  // Covers connecting, sending and reading the whole body; zero means none.
  std::chrono::milliseconds timeout{0};
  TransferOptions transfer{};
};

// Why a transfer did not complete.
struct TransportFailure {
  enum class Kind : std::uint8_t {
    timeout,      // no answer in time: the request's limit, the connect limit, a stall
    name_lookup,  // the server's name was not found
    cancelled,
    other,        // any other network failure
    refused,      // the server refused the connection
    reset,        // the connection broke off before the answer was complete
    tls,          // no secure connection could be set up
    certificate,  // the server's certificate did not pass the check
    proxy,        // the proxy server could not be found or refused to pass the request on
    library,      // the network library itself could not be opened; `text` says so in Russian
    trust_store,  // this computer's file of trusted authorities could not be read
  };
  Kind kind = Kind::other;
  // libcurl's description with its details, in English: for the log, never for the
  // player (except for Kind::library, whose text is the launcher's own).
  std::string text;
  // For Kind::trust_store: the file that could not be read, where the client knows it.
  std::optional<std::string> trust_store_file;

  // What happened, in the player's words: a Russian phrase in lower case, without a
  // full stop ("сервер отклонил подключение").
  std::string description() const;
};

// What the player may do besides reinstalling the system's certificates: " или проверьте
// файл {file}" where the file is known, else nothing.
std::string or_check_trust_store(const std::optional<std::string>& file);

using BodySink = std::function<bool(std::string_view piece)>;

class HttpResponse {
 public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;
  // The address this answer came from.
  const std::string& url() const;
  const HeaderList& headers() const;
  // The last header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
  // That header as a count: digits alone, no sign, within 64 bits; none otherwise.
  std::optional<std::uint64_t> count_header(std::string_view name) const;
  // The stated Content-Length; none for a chunked body or without the header.
  std::optional<std::uint64_t> content_length() const;

  enum class BodyEnd : std::uint8_t { complete, stopped };
  // Hands the body to `sink` piece by piece as it arrives; the sink returns false to
  // stop (the connection is then dropped). A set token stops the transfer at once
  // with Kind::cancelled.
  std::expected<BodyEnd, TransportFailure> read_body(const BodySink& sink, const CancelToken& token);
  // Reads and drops a short remaining body so the connection can serve the next
  // request; a long one is left and the connection dropped.
  void discard_body(const CancelToken& token);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class HttpClient {
 public:
  // With a logger, every failed transfer leaves a warning with libcurl's own text, which
  // the player's error messages leave out.
  explicit HttpClient(NetworkOverrides overrides = {}, ClientOptions options = {},
                      std::shared_ptr<Logger> logger = nullptr);

  // Sends one request and returns once the answer's status and headers arrived; the
  // body is read from the response. Redirects are not followed. A set token ends the
  // wait at once with Kind::cancelled.
  std::expected<HttpResponse, TransportFailure> send(const HttpRequest& request, const CancelToken& token) const;

  // A client of its own, built with other options but the same network overrides and
  // logger.
  HttpClient derived(ClientOptions options) const;

  // The file of trusted authorities the client reads: the overrides' one, else the one
  // libcurl was built with; none when neither is known.
  std::optional<std::string> trust_store_file() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vexa::http
