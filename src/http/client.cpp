#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "http/curl_lib.h"
#include "http/url.h"
#include "log/logger.h"

namespace vexa::http {

namespace {

// Bytes of body kept while nobody reads yet (the answer's headers are being
// awaited); past it the transfer pauses until the body is read.
constexpr std::size_t kPendingLimit = 256 * 1024;
// curl's receive buffer: large for long bodies, no larger than a short body needs.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr long kSmallReceiveBuffer = 16 * 1024;
// Idle multi handles, each with its own kept-alive connections.
constexpr std::size_t kMaxIdleSlots = 32;
// A redirect's body is read to keep the connection when it is at most this long.
constexpr std::uint64_t kDiscardLimit = 64 * 1024;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl::fn().slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist make_slist(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const auto& item : items) {
    curl_slist* next = curl::fn().slist_append(list, item.c_str());
    if (next == nullptr) {
      curl::fn().slist_free_all(list);
      return Slist();
    }
    list = next;
  }
  return Slist(list);
}

bool header_text_ok(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string origin_of(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return url;
  std::string origin = parsed->scheme() + "://" + parsed->host();
  if (parsed->port()) origin += ":" + std::to_string(*parsed->port());
  return origin;
}

// What the system's error number says of a connection that was never made or broke off;
// `otherwise` when it says nothing of the kind.
TransportFailure::Kind errno_kind(long os_errno, TransportFailure::Kind otherwise) {
  using Kind = TransportFailure::Kind;
  switch (os_errno) {
    case ECONNREFUSED:
      return Kind::refused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return Kind::reset;
    case ETIMEDOUT:
      return Kind::timeout;
    default:
      return otherwise;
  }
}

// The kind of a failed transfer, from libcurl's result, the system's error number of the
// connection (0 when none) and a proxy's answer to CONNECT (0 when there was none). The
// result decides first: libcurl keeps the number of an attempt that failed earlier in the
// same transfer (a name's first address refusing before the second one answers), so the
// number is read only for a connect, send or receive that failed. A proxy that refuses
// the connection itself looks like any server that does: libcurl of this system does not
// tell which one it was.
TransportFailure::Kind failure_kind(CURLcode rc, long os_errno, long proxy_status) {
  using Kind = TransportFailure::Kind;
  if (proxy_status >= 300) return Kind::proxy;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return Kind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Kind::name_lookup;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return Kind::proxy;
    case CURLE_COULDNT_CONNECT:
      return errno_kind(os_errno, Kind::other);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return errno_kind(os_errno, Kind::reset);
    case CURLE_SSL_CONNECT_ERROR:
      // A handshake the other end broke off is a failed receive. A refusal or a time-out
      // cannot be this connection's, which was made: it is left from an earlier address.
      return errno_kind(os_errno, Kind::tls) == Kind::reset ? Kind::reset : Kind::tls;
    case CURLE_SSL_CACERT_BADFILE:
      return Kind::trust_store;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Kind::certificate;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return Kind::tls;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Kind::reset;
    default:
      return Kind::other;
  }
}

std::string route_entry(std::string_view host, std::string_view port, std::string_view to_host,
                        std::string_view to_port) {
  std::string out;
  for (auto part : {host, port, to_host}) {
    out.append(part);
    out.push_back(':');
  }
  out.append(to_port);
  return out;
}

// Splits a curl route entry at the colons outside square brackets.
std::vector<std::string_view> route_fields(std::string_view entry) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool bracket = false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '[') bracket = true;
    if (entry[i] == ']') bracket = false;
    if (entry[i] == ':' && !bracket) {
      fields.push_back(entry.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(entry.substr(start));
  return fields;
}

// The connect-to entries of a client: its fixed routes first, each sent on where the
// overrides send its address, then the overrides themselves. Connect-to entries win
// over name resolution, so a fixed route alone would be lost under overrides.
std::vector<std::string> connect_to_entries(const std::vector<std::string>& resolve,
                                            const std::vector<std::string>& overrides) {
  if (overrides.empty()) return {};
  std::vector<std::string> out;
  for (const auto& route : resolve) {
    auto f = route_fields(route);
    if (f.size() != 3) continue;
    const std::string_view host = f[0], port = f[1];
    const std::string_view address = f[2].substr(0, f[2].find(','));
    std::string target = route_entry(host, port, address, port);
    for (const auto& entry : overrides) {
      auto o = route_fields(entry);
      if (o.size() != 4) continue;
      if ((o[0].empty() || o[0] == address) && (o[1].empty() || o[1] == port)) {
        target = route_entry(host, port, o[2].empty() ? address : o[2], o[3].empty() ? port : o[3]);
        break;
      }
    }
    out.push_back(std::move(target));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

TransportFailure cancelled_failure() { return TransportFailure{TransportFailure::Kind::cancelled, "cancelled", {}}; }

}  // namespace

// ---------------------------------------------------------------------------
// Shared client state: the share handle (DNS, TLS sessions) and the idle slots.
//
// Connections are not put into the share handle: curl's shared connection cache is
// not safe between concurrently running threads. Each transfer instead runs on a
// multi handle taken from a pool, and the multi's own cache keeps the connection
// alive for the next request that takes the same slot.

struct HttpClient::Shared {
  NetworkOverrides overrides;
  ClientOptions options;
  std::shared_ptr<Logger> logger;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  Slist connect_to;
  Slist resolve;
  std::string ca_file;
  std::once_flag prepared;

  struct Idle {
    CURLM* multi;
    std::string origin;
  };
  std::mutex pool_mutex;
  std::vector<Idle> idle;

  Shared(NetworkOverrides o, ClientOptions opts, std::shared_ptr<Logger> log)
      : overrides(std::move(o)), options(std::move(opts)), logger(std::move(log)) {
    if (overrides.ca_file) ca_file = overrides.ca_file->string();
  }

  std::optional<std::string> trust_store_file() const {
    if (!ca_file.empty()) return ca_file;
    return curl::built_in_ca_file();
  }

  ~Shared() {
    // Both exist only once curl was loaded.
    for (auto& slot : idle) curl::fn().multi_cleanup(slot.multi);
    if (share != nullptr) curl::fn().share_cleanup(share);
  }

  // The share handle and the fixed lists, made for the first request: curl is loaded
  // by then, and a client that never sends needs none of it.
  void prepare() {
    std::call_once(prepared, [this] {
      const curl::Functions& c = curl::fn();
      share = c.share_init();
      if (share == nullptr) {
        std::fputs("http client build\n", stderr);
        std::abort();
      }
      c.share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
      c.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
      c.share_setopt(share, CURLSHOPT_USERDATA, this);
      c.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      c.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      connect_to = make_slist(connect_to_entries(options.resolve, overrides.connect_to));
      resolve = make_slist(options.resolve);
    });
  }

  // libcurl's own words for a failure, which the player's messages leave out, go to the log.
  void log_failure(std::string_view method, std::string_view url, const TransportFailure& failure, CURLcode rc,
                   long os_errno) const {
    if (logger == nullptr || failure.kind == TransportFailure::Kind::cancelled) return;
    const std::string error_number = os_errno != 0 ? fmt::format(", errno {}", os_errno) : std::string();
    logger->log_warn("http", fmt::format("Сбой запроса {} {}: {} (CURLcode {}{})", method, url, failure.text,
                                         static_cast<int>(rc), error_number));
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }

  CURLM* acquire(const std::string& origin) {
    {
      std::lock_guard lock(pool_mutex);
      for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->origin == origin) {
          CURLM* m = it->multi;
          idle.erase(std::next(it).base());
          return m;
        }
      }
      if (!idle.empty()) {
        CURLM* m = idle.front().multi;
        idle.erase(idle.begin());
        return m;
      }
    }
    return curl::fn().multi_init();
  }

  void release(CURLM* multi, std::string origin) {
    CURLM* evicted = nullptr;
    {
      std::lock_guard lock(pool_mutex);
      idle.push_back(Idle{multi, std::move(origin)});
      if (idle.size() > kMaxIdleSlots) {
        evicted = idle.front().multi;
        idle.erase(idle.begin());
      }
    }
    if (evicted != nullptr) curl::fn().multi_cleanup(evicted);
  }
};

// ---------------------------------------------------------------------------
// One transfer: an easy handle on a pooled multi handle, driven by the thread that
// reads it, so a cancellation only has to wake that thread's poll.

struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient::Shared> shared;
  CURLM* multi = nullptr;
  std::string origin;
  CURL* easy = nullptr;
  bool added = false;
  Slist request_headers;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string method;
  std::string url;

  long status = 0;
  HeaderList headers;
  bool headers_done = false;

  std::string pending;
  const BodySink* sink = nullptr;
  bool sink_stopped = false;
  bool paused = false;

  bool done = false;
  CURLcode result = CURLE_OK;

  // The stall limit and when a byte of the answer last arrived (or the wait began).
  std::chrono::milliseconds stall_limit{0};
  std::chrono::steady_clock::time_point last_arrival{};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  ~Transfer() {
    if (easy != nullptr) {
      if (added) curl::fn().multi_remove_handle(multi, easy);
      curl::fn().easy_cleanup(easy);
    }
    if (multi != nullptr) shared->release(multi, std::move(origin));
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * count;
    t->last_arrival = std::chrono::steady_clock::now();
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();  // a new answer (after an interim 1xx)
      return len;
    }
    if (line.empty()) {
      long code = 0;
      curl::fn().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        t->status = code;
        t->headers_done = true;
      }
      return len;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
      // A folded line continues the previous header; one of blanks alone adds nothing.
      const auto start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) return len;
      auto& value = t->headers.back().second;
      value += ' ';
      value += line.substr(start);
      return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->headers.emplace_back(std::string(name), std::string(value));
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * count;
    if (t->stall_limit.count() > 0) t->last_arrival = std::chrono::steady_clock::now();
    if (t->sink != nullptr) {
      if (!(*t->sink)(std::string_view(data, len))) {
        t->sink_stopped = true;
        return 0;  // ends the transfer with a write error
      }
      return len;
    }
    if (t->pending.size() >= kPendingLimit) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->pending.append(data, len);
    return len;
  }

  // The failure `rc` ended this transfer with, logged with libcurl's text.
  TransportFailure failure(CURLcode rc) const {
    long os_errno = 0;
    long proxy_status = 0;
    if (easy != nullptr) {
      curl::fn().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
      curl::fn().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxy_status);
    }
    const auto kind = failure_kind(rc, os_errno, proxy_status);
    TransportFailure f{kind, errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl::fn().easy_strerror(rc)),
                       kind == TransportFailure::Kind::trust_store ? shared->trust_store_file() : std::nullopt};
    shared->log_failure(method, url, f, rc, os_errno);
    return f;
  }

  void collect_done() {
    int left = 0;
    while (CURLMsg* msg = curl::fn().multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  enum class Drive { ready, ended, cancelled };

  // Ends the transfer as a time-out when nothing arrived within the stall limit; else
  // how long the next wait may be.
  std::optional<int> stall_wait() {
    constexpr int kPollMs = 1000;
    if (stall_limit.count() <= 0) return kPollMs;
    const auto quiet = std::chrono::steady_clock::now() - last_arrival;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(stall_limit - quiet);
    if (left.count() > 0) return static_cast<int>(std::min<std::int64_t>(left.count(), kPollMs));
    done = true;
    result = CURLE_OPERATION_TIMEDOUT;
    snprintf(errbuf, sizeof errbuf, "no data received for %lld ms", static_cast<long long>(stall_limit.count()));
    return std::nullopt;
  }

  template <class Ready>
  Drive drive(const CancelToken& token, Ready ready) {
    CURLM* m = multi;
    std::stop_callback wake(token.stop_token(), [m] { curl::fn().multi_wakeup(m); });
    // Time spent before this wait (the caller's own work) is not the server's stall.
    last_arrival = std::chrono::steady_clock::now();
    for (;;) {
      if (ready()) return Drive::ready;
      if (done) return Drive::ended;
      if (token.is_cancelled()) return Drive::cancelled;
      if (paused && (sink != nullptr || pending.empty())) {
        paused = false;
        curl::fn().easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      int running = 0;
      CURLMcode mc = curl::fn().multi_perform(m, &running);
      if (mc != CURLM_OK) {
        done = true;
        result = CURLE_OUT_OF_MEMORY;
        snprintf(errbuf, sizeof errbuf, "%s", curl::fn().multi_strerror(mc));
        return Drive::ended;
      }
      collect_done();
      if (ready() || done) continue;
      const auto wait = stall_wait();
      if (!wait) return Drive::ended;
      curl::fn().multi_poll(m, nullptr, 0, *wait, nullptr);
    }
  }
};

// ---------------------------------------------------------------------------

std::string TransportFailure::description() const {
  switch (kind) {
    case Kind::timeout:
      return "сервер не ответил вовремя";
    case Kind::name_lookup:
      return "сервер с таким именем не найден";
    case Kind::cancelled:
      return "запрос отменён";
    case Kind::refused:
      return "сервер отклонил подключение";
    case Kind::reset:
      return "соединение с сервером прервалось";
    case Kind::tls:
      return "не удалось установить защищённое соединение";
    case Kind::certificate:
      return "сертификат сервера не прошёл проверку";
    case Kind::trust_store:
      return "файл доверенных сертификатов этого компьютера не читается — переустановите системный пакет "
             "ca-certificates" +
             or_check_trust_store(trust_store_file);
    case Kind::proxy:
      return "прокси-сервер не найден или отказал в подключении";
    case Kind::library:
      return text;
    case Kind::other:
      break;
  }
  return "ошибка сети";
}

std::string or_check_trust_store(const std::optional<std::string>& file) {
  return file ? " или проверьте файл " + *file : std::string();
}

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }
const std::string& HttpResponse::url() const { return transfer_->url; }
const HeaderList& HttpResponse::headers() const { return transfer_->headers; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : transfer_->headers) {
    if (iequals_ascii(key, name)) found = value;
  }
  return found;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  if (auto te = header("Transfer-Encoding"); te && ascii_lower(*te).find("chunked") != std::string::npos) {
    return std::nullopt;
  }
  return count_header("Content-Length");
}

std::optional<std::uint64_t> HttpResponse::count_header(std::string_view name) const {
  auto text = header(name);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::expected<HttpResponse::BodyEnd, TransportFailure> HttpResponse::read_body(const BodySink& sink,
                                                                               const CancelToken& token) {
  Transfer& t = *transfer_;
  if (t.sink_stopped) return BodyEnd::stopped;
  if (!t.pending.empty()) {
    std::string early = std::move(t.pending);
    t.pending.clear();
    if (!sink(early)) {
      t.sink_stopped = true;
      return BodyEnd::stopped;
    }
  }
  t.sink = &sink;
  auto outcome = t.drive(token, [] { return false; });
  t.sink = nullptr;
  if (t.sink_stopped) return BodyEnd::stopped;
  if (outcome == Transfer::Drive::cancelled) return std::unexpected(cancelled_failure());
  if (t.result != CURLE_OK) return std::unexpected(t.failure(t.result));
  return BodyEnd::complete;
}

void HttpResponse::discard_body(const CancelToken& token) {
  if (auto length = content_length(); length && *length > kDiscardLimit) return;
  std::uint64_t seen = 0;
  (void)read_body(
      [&](std::string_view piece) {
        seen += piece.size();
        return seen <= kDiscardLimit;
      },
      token);
}

// ---------------------------------------------------------------------------

HttpClient::HttpClient(NetworkOverrides overrides, ClientOptions options, std::shared_ptr<Logger> logger)
    : shared_(std::make_shared<Shared>(std::move(overrides), std::move(options), std::move(logger))) {}

HttpClient HttpClient::derived(ClientOptions options) const {
  return HttpClient(shared_->overrides, std::move(options), shared_->logger);
}

std::optional<std::string> HttpClient::trust_store_file() const { return shared_->trust_store_file(); }

std::expected<HttpResponse, TransportFailure> HttpClient::send(const HttpRequest& request,
                                                               const CancelToken& token) const {
  if (token.is_cancelled()) return std::unexpected(cancelled_failure());
  // load() told the log the file and the loader's words.
  if (const auto& loaded = curl::load(); !loaded)
    return std::unexpected(TransportFailure{TransportFailure::Kind::library, loaded.error().message, {}});
  shared_->prepare();
  const curl::Functions& c = curl::fn();
  auto t = std::make_unique<HttpResponse::Transfer>();
  t->shared = shared_;
  t->method = request.method;
  t->url = request.url;
  t->origin = origin_of(request.url);
  t->multi = shared_->acquire(t->origin);
  t->easy = c.easy_init();
  if (t->multi == nullptr || t->easy == nullptr) return std::unexpected(t->failure(CURLE_OUT_OF_MEMORY));
  CURL* e = t->easy;
  const Shared& s = *shared_;

  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !header_text_ok(name) || !header_text_ok(value)) continue;
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  t->request_headers = make_slist(lines);

  c.easy_setopt(e, CURLOPT_URL, request.url.c_str());
  c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(e, CURLOPT_SHARE, s.share);
  c.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.options.connect_timeout.count()));
  if (request.timeout.count() > 0) {
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  long buffer = kReceiveBuffer;
  if (const auto& expected = request.transfer.expected_body) {
    buffer = static_cast<long>(std::clamp<std::uint64_t>(*expected, kSmallReceiveBuffer, kReceiveBuffer));
  }
  c.easy_setopt(e, CURLOPT_BUFFERSIZE, buffer);
  t->stall_limit = request.transfer.stall_limit;
  c.easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  c.easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers.get());
  c.easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  c.easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  c.easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  c.easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (s.connect_to) c.easy_setopt(e, CURLOPT_CONNECT_TO, s.connect_to.get());
  if (s.resolve) c.easy_setopt(e, CURLOPT_RESOLVE, s.resolve.get());
  if (!s.ca_file.empty()) {
    c.easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str());
    c.easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }

  if (request.method == "GET") {
    c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    c.easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST") {
      c.easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body || request.method == "POST") {
      const std::string& body = request.body ? *request.body : std::string();
      c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      c.easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }

  if (c.multi_add_handle(t->multi, e) != CURLM_OK) return std::unexpected(t->failure(CURLE_OUT_OF_MEMORY));
  t->added = true;

  auto outcome = t->drive(token, [&t] { return t->headers_done; });
  if (outcome == HttpResponse::Transfer::Drive::cancelled) return std::unexpected(cancelled_failure());
  if (outcome == HttpResponse::Transfer::Drive::ended) {
    if (t->result != CURLE_OK) return std::unexpected(t->failure(t->result));
    if (!t->headers_done) return std::unexpected(t->failure(CURLE_GOT_NOTHING));
  }
  return HttpResponse(std::move(t));
}

}  // namespace vexa::http
