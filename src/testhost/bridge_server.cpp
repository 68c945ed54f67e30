#include "testhost/bridge_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "http/url.h"
#include "paths/paths.h"
#include "platform/thread.h"

namespace vexa::testhost {

namespace {

using Clock = std::chrono::steady_clock;
// Each fill grows the buffer by this much for recv, then shrinks it to the bytes actually
// received.
constexpr std::size_t kReadPiece = 16 * 1024;
// What a refused request may still send before its connection is dropped.
constexpr std::size_t kDrainLimit = 64 * 1024;
constexpr std::chrono::milliseconds kDrainWait{200};

// Runs the accepted connection's task at once: it only hands the socket to the poll loop.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// Answers the revents bits, or 0 on timeout or a poll error; after EINTR the full wait starts
// over.
int wait_for(int fd, short events, std::chrono::milliseconds wait) {
  pollfd p{fd, events, 0};
  int rc = 0;
  do {
    rc = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0 ? p.revents : 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Statuses not listed, such as a 404 given to a later reply, go out as "404 Error".
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The header lines of a request head (already judged well formed), names in lower case.
std::map<std::string, std::string, std::less<>> header_map(std::string_view head) {
  std::map<std::string, std::string, std::less<>> out;
  // Skips the request line; the head's closing empty line is skipped by the check below.
  head.remove_prefix(std::min(head.size(), head.find("\r\n") + 2));
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    // emplace keeps the first of repeated header names.
    out.emplace(paths::ascii_lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return out;
}

}  // namespace

// Whether the server still takes connections back; answers given later check it first.
struct BridgeServer::Life {
  std::mutex mutex;
  // Cleared under mutex by shut_down; a later reply checks it under the same mutex before handing
  // its connection back.
  BridgeServer* server = nullptr;
};

struct BridgeServer::Connection {
  int fd = -1;
  std::string buffer;
  std::size_t pos = 0;
  Clock::time_point idle_since = Clock::now();
  // Points at the server's connections_: construction counts one up, destruction closes the socket
  // and counts down, so each Connection owns its fd.
  std::atomic<std::size_t>* count = nullptr;

  Connection(int socket, std::atomic<std::size_t>* counter) : fd(socket), count(counter) { ++*count; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    ::close(fd);
    --*count;
  }

  // Bytes read into buffer but not yet consumed; pos marks the consumed prefix.
  std::size_t buffered() const { return buffer.size() - pos; }
  std::string_view pending() const { return std::string_view(buffer).substr(pos); }

  // Reads what the socket has, waiting at most `wait`: the bytes read, 0 at the end of
  // the stream, -1 on an error or when nothing came in time.
  ssize_t fill(std::chrono::milliseconds wait) {
    // A timeout also returns -1, so callers treat anything not positive as the end.
    if (wait_for(fd, POLLIN, wait) == 0) return -1;
    // The buffer is reset only when fully consumed, so pipelined bytes stay in place.
    if (pos > 0 && pos == buffer.size()) {
      buffer.clear();
      pos = 0;
    }
    const std::size_t old = buffer.size();
    buffer.resize(old + kReadPiece);
    ssize_t n = 0;
    do {
      n = ::recv(fd, buffer.data() + old, kReadPiece, 0);
    } while (n < 0 && errno == EINTR);
    buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n;
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte send or any error other than EINTR gives up; MSG_NOSIGNAL turns a closed peer
      // into an error instead of SIGPIPE.
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

namespace {

// cpp-httplib's view of one of our connections: bytes already read come first.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(BridgeServer::Connection& conn, std::chrono::milliseconds read_timeout)
      : conn_(conn), read_timeout_(read_timeout) {}

  bool is_readable() const override {
    // Buffered bytes count as readable, since poll on the socket cannot see data that fill already
    // took.
    return conn_.buffered() > 0 || (wait_for(conn_.fd, POLLIN, read_timeout_) & POLLIN) != 0;
  }
  // A caller that went away (an event stream's reader, say) is no longer writable.
  bool is_writable() const override {
    const int revents = wait_for(conn_.fd, POLLOUT | POLLRDHUP, read_timeout_);
    // POLLRDHUP reports that the peer shut its side, so a departed event-stream reader stops
    // further writes.
    return (revents & POLLOUT) != 0 && (revents & (POLLERR | POLLHUP | POLLRDHUP)) == 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    // Hands out buffered bytes first and refills only when none are left, at most size per call.
    if (conn_.buffered() == 0) {
      const ssize_t n = conn_.fill(read_timeout_);
      if (n <= 0) return n;
    }
    const std::size_t n = std::min(size, conn_.buffered());
    std::memcpy(ptr, conn_.buffer.data() + conn_.pos, n);
    conn_.pos += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    return conn_.send_all(std::string_view(ptr, size)) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return conn_.fd; }

 private:
  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Only IPv4 addresses are filled in; otherwise ip and port stay as they were.
    if (query(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
  }

  BridgeServer::Connection& conn_;
  std::chrono::milliseconds read_timeout_;
};

// Answers a refused request and drops the connection without reading its body (beyond
// a little, so that a short body does not turn the answer into a reset).
void refuse(BridgeServer::Connection& conn, int status, std::string_view text) {
  (void)conn.send_all(
      fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                  status, reason(status), text.size(), text));
  ::shutdown(conn.fd, SHUT_WR);
  // The write side was shut first, so the caller sees the end of the answer while up to
  // kDrainLimit bytes of its body are read and discarded.
  std::size_t drained = 0;
  char sink[4096];
  // POLLHUP also lets recv run, and its 0 or error ends the drain.
  while (drained < kDrainLimit && (wait_for(conn.fd, POLLIN, kDrainWait) & (POLLIN | POLLHUP)) != 0) {
    const ssize_t n = ::recv(conn.fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace

BridgeServer::BridgeServer(std::string token, BridgeLimits limits)
    : token_(std::move(token)), limits_(limits), life_(std::make_shared<Life>()) {
  // Later replies reach the server only through this pointer.
  life_->server = this;
  new_task_queue = [] { return new InlineQueue; };  // owned by the server
  set_payload_max_length(limits_.max_body);
  set_tcp_nodelay(true);
  // The poll loop watches this eventfd first; wake writes to it to interrupt poll.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto poller = platform::start_thread([this] { poll_loop(); });
  // On a failed start the error is kept, and threads already started run until shut_down joins
  // them.
  if (!poller) {
    start_failure_ = poller.error();
    return;
  }
  poller_ = std::move(*poller);
  for (std::size_t i = 0; i < limits_.workers; ++i) {
    auto worker = platform::start_thread([this] { worker_loop(); });
    if (!worker) {
      start_failure_ = worker.error();
      return;
    }
    workers_.push_back(std::move(*worker));
  }
}

BridgeServer::~BridgeServer() {
  shut_down();
  ::close(wake_fd_);
}

std::optional<int> BridgeServer::bind_loopback(int port) {
  // Port 0 lets the library pick a free port and return it; otherwise the given port, or -1.
  const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  // The library listens with a backlog of 5: a burst of connections would see dropped
  // handshakes and one-second retransmits.
  ::listen(svr_sock_, 1024);
  std::lock_guard lock(mutex_);
  own_host_ = fmt::format("127.0.0.1:{}", bound);
  return bound;
}

void BridgeServer::post_later(std::string path, LaterHandler handler) {
  later_path_ = std::move(path);
  later_handler_ = std::move(handler);
}

void BridgeServer::shut_down() {
  {
    // Cleared before the stopping_ check, so replies arriving from now on close their connections,
    // even on a repeated call.
    std::lock_guard lock(life_->mutex);
    life_->server = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stop();
  // Wakes the poll loop and every worker so they see stopping_.
  wake();
  work_ready_.notify_all();
  if (poller_.joinable()) poller_.join();
  // A worker busy in serve finishes its connection first; park drops it once stopping_ is set.
  for (auto& w : workers_) w.join();
  workers_.clear();
  std::unique_lock lock(mutex_);
  incoming_.clear();
  ready_.clear();
  // Event streams end once their source closes (or their reader goes); they run on
  // threads of their own that must not outlive the server.
  stream_ended_.wait_for(lock, std::chrono::seconds(5), [this] { return streams_ == 0; });
}

bool BridgeServer::process_and_close_socket(socket_t sock) {
  // connections_ counts every live Connection, including streaming ones and those awaiting a later
  // reply; at the limit the socket is closed unanswered.
  if (connections_.load() >= limits_.max_connections) {
    ::close(sock);
    return false;
  }
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  park(std::make_unique<Connection>(sock, &connections_));
  return true;
}

void BridgeServer::wake() {
  // Adds one to the eventfd counter; the poll loop reads it back to zero.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

void BridgeServer::park(std::unique_ptr<Connection> conn) {
  // The idle timeout counts from the moment of parking, such as right after an answer.
  conn->idle_since = Clock::now();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    incoming_.push_back(std::move(conn));
  }
  wake();
}

void BridgeServer::poll_loop() {
  // Owned only by the poll thread, so it needs no lock.
  std::vector<std::unique_ptr<Connection>> idle;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (auto& conn : incoming_) idle.push_back(std::move(conn));
      incoming_.clear();
    }
    const auto now = Clock::now();
    // Poll waits at most 1 s and no longer than the nearest idle deadline: with a 30 s timeout and
    // a connection parked 29.4 s ago, left is 600 ms; overdue ones clamp to 0.
    auto wait = std::chrono::milliseconds(1000);
    // fds[0] is the eventfd and fds[i + 1] belongs to idle[i].
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (const auto& conn : idle) {
      fds.push_back(pollfd{conn->fd, POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(conn->idle_since + limits_.idle_timeout - now);
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    // Any poll error other than EINTR ends the loop, and the idle connections close with it.
    if (rc < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      // Reading resets the counter so the next poll blocks again.
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    const auto after = Clock::now();
    std::vector<std::unique_ptr<Connection>> keep;
    std::vector<std::unique_ptr<Connection>> arriving;
    for (std::size_t i = 0; i < idle.size(); ++i) {
      // Any event, hang-ups and errors included, goes to a worker, whose fill then sees the end
      // and drops the connection.
      if (fds[i + 1].revents != 0) {
        arriving.push_back(std::move(idle[i]));  // a request, or the caller hung up
      } else if (after - idle[i]->idle_since < limits_.idle_timeout) {
        keep.push_back(std::move(idle[i]));
      }  // else: idle too long, closed here
    }
    idle = std::move(keep);
    if (!arriving.empty()) {
      {
        std::lock_guard lock(mutex_);
        for (auto& conn : arriving) ready_.push_back(std::move(conn));
      }
      work_ready_.notify_all();
    }
  }
}

void BridgeServer::worker_loop() {
  for (;;) {
    std::unique_ptr<Connection> conn;
    {
      std::unique_lock lock(mutex_);
      // stopping_ wins over queued work, which shut_down clears.
      work_ready_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
      if (stopping_) return;
      conn = std::move(ready_.front());
      ready_.pop_front();
    }
    // A request that fails in a way nobody foresaw costs its connection, not the host.
    try {
      serve(std::move(conn));
    } catch (...) {
      std::fprintf(stderr, "vexa-testhost: request dropped: %s\n", platform::escaped_text().c_str());
    }
  }
}

// Called under mutex_, which also guards own_host_; head always ends with an empty line.
BridgeServer::Verdict BridgeServer::judge(const std::string& head) const {
  std::string_view rest(head);
  const auto line_end = rest.find("\r\n");
  const std::string_view request_line = rest.substr(0, line_end);
  rest.remove_prefix(line_end + 2);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.rfind(' ');
  // sp1 is the first space and sp2 the last, e.g. "GET /a?b=1 HTTP/1.1" gives method "GET", target
  // "/a?b=1" and path "/a".
  if (sp1 == std::string_view::npos || sp2 <= sp1 || !request_line.substr(sp2 + 1).starts_with("HTTP/1.")) {
    return {400, "Bad request"};
  }
  const std::string_view method = request_line.substr(0, sp1);
  const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view path = target.substr(0, target.find('?'));

  const bool http10 = request_line.substr(sp2 + 1) == "HTTP/1.0";
  std::optional<std::string_view> host, token, length, connection;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    if (line.empty()) break;
    const auto colon = line.find(':');
    // A header line without a colon or with an empty name is refused.
    if (colon == std::string_view::npos || colon == 0) return {400, "Bad request"};
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    // Host, token and Content-Length may appear once; a repeat is refused rather than one value
    // picked.
    auto once = [&](std::optional<std::string_view>& slot) {
      if (slot) return false;
      slot = value;
      return true;
    };
    if (http::iequals_ascii(name, "Host")) {
      if (!once(host)) return {400, "Bad request"};
    } else if (http::iequals_ascii(name, "X-Vexa-Token")) {
      if (!once(token)) return {400, "Bad request"};
    } else if (http::iequals_ascii(name, "Content-Length")) {
      if (!once(length)) return {400, "Bad request"};
    } else if (http::iequals_ascii(name, "Connection")) {
      connection = value;
    } else if (http::iequals_ascii(name, "Transfer-Encoding")) {
      // Any Transfer-Encoding is refused.
      return {411, "Length required"};  // the body's length decides before it is read
    }
  }

  // A page of another site that resolves its own name to this address must not reach us.
  if (!host || *host != own_host_) return {403, "Forbidden host"};
  if (path.starts_with("/__vexa/")) {
    // The lengths are compared first, then CRYPTO_memcmp takes the same time wherever the bytes
    // differ.
    if (!token || token->size() != token_.size() || CRYPTO_memcmp(token->data(), token_.data(), token_.size()) != 0) {
      return {403, "Forbidden"};
    }
  }
  std::uint64_t n = 0;
  if (length) {
    // from_chars takes digits only and reports overflow, so "12a", "+5", "" and values past 2^64-1
    // all get 400.
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec != std::errc() || end != length->data() + length->size()) return {400, "Bad request"};
    if (n > limits_.max_body) return {413, "Request body too large"};
  }
  // The event stream is only GET on "/__vexa/events"; the query part is ignored.
  Verdict verdict{0, {}, method == "GET" && path == "/__vexa/events"};
  verdict.later = later_handler_ && method == "POST" && path == later_path_;
  verdict.length = n;
  const std::string said = paths::ascii_lower(connection.value_or(""));
  // "close" anywhere in the header, in any case, closes; HTTP/1.0 closes unless keep-alive is
  // named.
  verdict.close = said.find("close") != std::string::npos || (http10 && said.find("keep-alive") == std::string::npos);
  return verdict;
}

void BridgeServer::serve(std::unique_ptr<Connection> conn) {
  for (;;) {
    // The request head, whole, before anything else is decided.
    std::size_t head_end = std::string_view::npos;
    const auto started = Clock::now();
    while ((head_end = conn->pending().find("\r\n\r\n")) == std::string_view::npos) {
      // Checked only while no empty line is found: more than max_head bytes without one gets 431.
      if (conn->buffered() > limits_.max_head) return refuse(*conn, 431, "Request head too large");
      // One deadline for the whole head, so a head trickling in still times out after
      // read_timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(started + limits_.read_timeout - Clock::now());
      if (left.count() <= 0 || conn->fill(left) <= 0) return;  // silent, too slow or gone
    }
    // The head stays in the buffer: process_request reads it again through ConnectionStream, while
    // serve_later skips it.
    const std::string head(conn->pending().substr(0, head_end + 4));
    Verdict verdict;
    {
      std::lock_guard lock(mutex_);
      verdict = judge(head);
    }
    if (verdict.status != 0) return refuse(*conn, verdict.status, verdict.text);
    if (verdict.later) return serve_later(std::move(conn), head, verdict.length, verdict.close);
    const bool is_stream = verdict.stream;
    if (is_stream) {
      {
        std::lock_guard lock(mutex_);
        if (streams_ >= limits_.max_streams) {
          refuse(*conn, 503, "Too many event streams");
          return;
        }
        ++streams_;
      }
      // Held through a shared_ptr so the connection is still reachable here if the thread does not
      // start.
      auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(conn));
      auto streaming = platform::start_thread([this, held] { serve_stream(std::move(*held)); });
      if (streaming) {
        streaming->detach();
        return;
      }
      // The refused thread dropped its copy: the connection is answered here.
      {
        std::lock_guard lock(mutex_);
        --streams_;
      }
      stream_ended_.notify_all();
      if (*held) refuse(**held, 503, "No thread for the event stream");
      return;
    }
    ConnectionStream stream(*conn, limits_.read_timeout);
    bool closed = false;
    // Serves one request through cpp-httplib; closed is set when the answer ends the connection.
    if (!process_request(stream, false, closed, [](httplib::Request&) {}) || closed) return;
    // Poll would never report bytes already in the buffer, so only an empty buffer goes back to
    // waiting.
    if (conn->buffered() == 0) {
      park(std::move(conn));
      return;
    }
    // The next request is already here: serve it at once.
  }
}

void BridgeServer::serve_later(std::unique_ptr<Connection> conn, const std::string& head, std::uint64_t length,
                               bool close) {
  // Moves past the head so the body starts at pos.
  conn->pos += head.size();
  auto headers = header_map(head);
  // A caller waiting for 100 Continue sends no body until then, so it is answered before the body
  // is read.
  if (auto expect = headers.find("expect");
      expect != headers.end() && paths::ascii_lower(expect->second) == "100-continue") {
    if (!conn->send_all("HTTP/1.1 100 Continue\r\n\r\n")) return;
  }
  const auto started = Clock::now();
  while (conn->buffered() < length) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(started + limits_.read_timeout - Clock::now());
    if (left.count() <= 0 || conn->fill(left) <= 0) return;  // silent, too slow or gone
  }
  LaterRequest request{std::string(conn->pending().substr(0, length)), std::move(headers)};
  // Bytes past the body stay buffered for the next request.
  conn->pos += length;
  // Shared so the reply, a copyable function, can take the connection out exactly once.
  auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(conn));
  later_handler_(std::move(request), [held, life = life_, close](int status, std::string_view type, std::string body) {
    std::unique_ptr<Connection> c = std::move(*held);
    // A second call to the reply finds the connection taken and does nothing.
    if (!c) return;
    const bool sent =
        c->send_all(fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n", status,
                                reason(status), type, body.size(), close ? "Connection: close\r\n" : "")) &&
        c->send_all(body);
    // On failure or close the connection is destroyed here, on the replying thread, closing its
    // socket.
    if (!sent || close) return;
    // Holding life's mutex through resume keeps shut_down from passing its first step, so the
    // server outlives this call.
    std::lock_guard lock(life->mutex);
    if (life->server) life->server->resume(std::move(c));
  });
}

void BridgeServer::resume(std::unique_ptr<Connection> conn) {
  // A pipelined request already buffered goes straight to a worker, since poll would not report
  // it.
  if (conn->buffered() == 0) return park(std::move(conn));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ready_.push_back(std::move(conn));
  }
  work_ready_.notify_all();
}

void BridgeServer::serve_stream(std::unique_ptr<Connection> conn) {
  try {
    // The true argument makes this request the connection's last.
    ConnectionStream stream(*conn, limits_.read_timeout);
    bool closed = false;
    (void)process_request(stream, true, closed, [](httplib::Request&) {});
  } catch (...) {
    std::fprintf(stderr, "vexa-testhost: event stream dropped: %s\n", platform::escaped_text().c_str());
  }
  // Closed and uncounted before streams_ drops, so shut_down's wait ends only after the socket is
  // gone.
  conn.reset();
  {
    std::lock_guard lock(mutex_);
    --streams_;
  }
  stream_ended_.notify_all();
}

}  // namespace vexa::testhost
