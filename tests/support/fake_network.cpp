#include "support/fake_network.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "http/url.h"
#include "support/poll.h"

namespace vexa::test {

namespace {

constexpr std::size_t kFilePiece = 256 * 1024;

std::string lower(std::string_view s) { return http::ascii_lower(s); }

std::string host_of(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    return lower(host.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  }
  if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return lower(host);
}

struct Key {
  std::string host;
  std::string path;
  std::optional<std::string> query;
};

Key parse_key(std::string_view url) {
  std::string text(url);
  if (!text.empty() && text.back() == '*') text.pop_back();
  auto parsed = http::Url::parse(text);
  if (!parsed) std::abort();  // a test names a fixture by an address that does not parse
  return Key{parsed->host(), parsed->path(), parsed->query()};
}

std::string key_text(const Key& k, bool prefix) {
  std::string out = k.host + k.path;
  if (k.query) out += "?" + *k.query;
  if (prefix) out += "*";
  return out;
}

// One body: bytes in memory or a file on disk, read from any offset.
struct Body {
  std::shared_ptr<const std::string> memory;
  struct File {
    int fd = -1;
    explicit File(int f) : fd(f) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
      if (fd >= 0) ::close(fd);
    }
  };
  std::shared_ptr<File> file;  // closed when the last copy goes
  std::size_t size = 0;

  bool copy(std::size_t offset, std::size_t n, std::string& out) const {
    if (memory) {
      out.assign(*memory, offset, n);
      return true;
    }
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(file->fd, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }
};

// "bytes=N-" or "bytes=N-M"; anything else is ignored (the whole body is sent).
std::optional<std::pair<std::size_t, std::optional<std::size_t>>> parse_range(const std::string& value) {
  std::string_view v(value);
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  auto dash = v.find('-');
  if (dash == std::string_view::npos || dash == 0 || v.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t first = 0;
  auto a = v.substr(0, dash);
  if (std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc()) return std::nullopt;
  auto b = v.substr(dash + 1);
  if (b.empty()) return std::make_pair(first, std::optional<std::size_t>());
  std::size_t last = 0;
  if (std::from_chars(b.data(), b.data() + b.size(), last).ec != std::errc() || last < first) return std::nullopt;
  return std::make_pair(first, std::optional<std::size_t>(last));
}

// Shuts down every accepted connection of the server on `port`: its workers would
// otherwise sit out their keep-alive wait before the server can stop, and a server
// that goes away drops its connections anyway.
void drop_connections(std::uint16_t port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) != 0 || listening != 0) continue;
    if (ntohs(local.sin_port) == port) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

std::string SeenRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

struct FakeNetwork::Route {
  enum class Kind { file, dir, script, handler };
  Kind kind = Kind::file;
  bool prefix = false;
  std::string path;  // the path or the prefix
  Answer file;       // Kind::file: body and headers
  std::filesystem::path dir;
  std::vector<Answer> answers;
  std::size_t served = 0;
  Handler handler;
};

class FakeNetwork::Server final : public httplib::SSLServer {
 public:
  explicit Server(TestCa& ca) : SSLServer([&ca](SSL_CTX& ctx) { return ca.serve_with(ctx); }) {}

  // The library listens with a backlog of 5; a burst of parallel connections would
  // see dropped SYNs and one-second retransmits.
  void widen_backlog() { ::listen(svr_sock_, 1024); }
};

FakeNetwork::FakeNetwork() {
  ca_file_ = dir_ / "ca.pem";
  std::ofstream(ca_file_, std::ios::binary) << ca_.ca_pem();
  start();
}

FakeNetwork::~FakeNetwork() { stop(); }

http::NetworkOverrides FakeNetwork::overrides() const {
  return http::NetworkOverrides{{"::127.0.0.1:" + std::to_string(port_)}, ca_file_};
}

void FakeNetwork::start() {
  if (server_) return;
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = false;
  }
  auto server = std::make_unique<Server>(ca_);
  server->new_task_queue = [] { return new httplib::ThreadPool(48); };  // owned by the server
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(1'000'000);
  server->set_keep_alive_timeout(2);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);
  server->Options(".*", handler);
  if (port_ == 0) {
    int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) std::abort();
    port_ = static_cast<std::uint16_t>(port);
  } else {
    bool bound = false;
    for (int i = 0; i < 100 && !bound; ++i) {
      bound = server->bind_to_port("127.0.0.1", port_);
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!bound) std::abort();
  }
  server->widen_backlog();
  Server* raw = server.get();
  server_ = std::move(server);
  listener_ = std::thread([raw] { raw->listen_after_bind(); });
  // stop() only reaches a server that has entered its accept loop.
  if (!poll_until([raw] { return raw->is_running(); }, std::chrono::seconds(10), std::chrono::microseconds(100)))
    std::abort();
}

void FakeNetwork::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  drop_connections(port_);
  server_->stop();
  listener_.join();
  server_.reset();
}

bool FakeNetwork::running() const { return server_ != nullptr; }

void FakeNetwork::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return;
  std::unique_lock lock(stop_mutex_);
  stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeNetwork::wait_until_stopping(std::chrono::milliseconds limit) { pause(limit); }

bool FakeNetwork::wait_while_held(const std::function<bool()>& held) {
  std::unique_lock lock(stop_mutex_);
  while (!stopping_ && held()) stop_cv_.wait_for(lock, std::chrono::milliseconds(20));
  return !stopping_;
}

void FakeNetwork::serve(std::string_view url, std::string body, http::HeaderList headers) {
  auto route = std::make_shared<Route>();
  route->kind = Route::Kind::file;
  route->file = Answer{.body = std::move(body), .headers = std::move(headers)};
  Key key = parse_key(url);
  route->path = key.path;
  std::lock_guard lock(mutex_);
  routes_[key_text(key, false)] = std::move(route);
}

void FakeNetwork::serve_dir(std::string_view url_prefix, const std::filesystem::path& dir) {
  auto route = std::make_shared<Route>();
  route->kind = Route::Kind::dir;
  route->prefix = true;
  route->dir = dir;
  Key key = parse_key(url_prefix);
  route->path = key.path;
  std::lock_guard lock(mutex_);
  routes_[key_text(key, true)] = std::move(route);
}

void FakeNetwork::script(std::string_view url, std::vector<Answer> answers) {
  if (answers.empty()) std::abort();
  auto route = std::make_shared<Route>();
  route->kind = Route::Kind::script;
  route->answers = std::move(answers);
  Key key = parse_key(url);
  route->path = key.path;
  std::lock_guard lock(mutex_);
  routes_[key_text(key, false)] = std::move(route);
}

void FakeNetwork::handle(std::string_view url, Handler handler) {
  auto route = std::make_shared<Route>();
  route->kind = Route::Kind::handler;
  route->prefix = !url.empty() && url.back() == '*';
  route->handler = std::move(handler);
  Key key = parse_key(url);
  route->path = key.path;
  std::lock_guard lock(mutex_);
  routes_[key_text(key, route->prefix)] = std::move(route);
}

void FakeNetwork::remove(std::string_view url) {
  const bool prefix = !url.empty() && url.back() == '*';
  Key key = parse_key(url);
  std::lock_guard lock(mutex_);
  routes_.erase(key_text(key, prefix));
}

void FakeNetwork::clear() {
  std::lock_guard lock(mutex_);
  routes_.clear();
}

std::vector<SeenRequest> FakeNetwork::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<SeenRequest> FakeNetwork::requests_to(std::string_view url) const {
  Key key = parse_key(url);
  std::vector<SeenRequest> out;
  std::lock_guard lock(mutex_);
  for (const auto& r : seen_) {
    if (r.host == key.host && r.path == key.path) out.push_back(r);
  }
  return out;
}

void FakeNetwork::forget_requests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void FakeNetwork::dispatch(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen;
  seen.method = req.method;
  seen.host = host_of(req);
  seen.target = req.target;
  seen.path = req.target.substr(0, req.target.find('?'));
  seen.headers = req.headers;
  seen.body = req.body;
  std::optional<std::string> query;
  if (auto q = req.target.find('?'); q != std::string::npos) query = req.target.substr(q + 1);

  std::shared_ptr<Route> route;
  Answer scripted;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    auto exact = [&](const std::string& key) -> std::shared_ptr<Route> {
      auto it = routes_.find(key);
      return it == routes_.end() ? nullptr : it->second;
    };
    if (query) route = exact(seen.host + seen.path + "?" + *query);
    if (!route) route = exact(seen.host + seen.path);
    if (!route) {
      std::size_t best = 0;
      for (const auto& [key, candidate] : routes_) {
        if (!candidate->prefix || !key.starts_with(seen.host + "/")) continue;
        if (seen.path.starts_with(candidate->path) && candidate->path.size() >= best) {
          best = candidate->path.size();
          route = candidate;
        }
      }
    }
    if (route && route->kind == Route::Kind::script) {
      scripted = route->answers[std::min(route->served, route->answers.size() - 1)];
      ++route->served;
    }
  }

  if (!route) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  switch (route->kind) {
    case Route::Kind::file:
      send_answer(req, res, route->file);
      return;
    case Route::Kind::script:
      send_answer(req, res, scripted);
      return;
    case Route::Kind::handler:
      route->handler(req, res);
      return;
    case Route::Kind::dir: {
      std::string rest = req.path.substr(std::min(req.path.size(), route->path.size()));
      std::filesystem::path relative(rest);
      bool safe = !rest.empty() && relative.is_relative();
      for (const auto& part : relative) safe = safe && part != "..";
      if (!safe || !std::filesystem::is_regular_file(route->dir / relative)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      send_file(req, res, route->dir / relative);
      return;
    }
  }
}

static void respond(const httplib::Request& req, httplib::Response& res, const Answer& a, Body body,
                    const std::function<void(std::chrono::milliseconds)>& pause, const std::function<void()>& stall,
                    const std::function<bool(const std::function<bool()>&)>& wait_while_held) {
  pause(a.delay);
  res.status = a.status;
  std::string content_type = "application/octet-stream";
  for (const auto& [name, value] : a.headers) {
    if (http::iequals_ascii(name, "Content-Type")) {
      content_type = value;
    } else {
      res.set_header(name, value);
    }
  }
  std::size_t first = 0;
  std::size_t end = body.size;
  // If-Range: the range only when the validator still names this answer (its ETag or
  // Last-Modified); otherwise the whole body, as a server whose file changed answers.
  bool range_valid = true;
  if (req.has_header("If-Range")) {
    const std::string validator = req.get_header_value("If-Range");
    range_valid = false;
    for (const auto& [name, value] : a.headers) {
      if ((http::iequals_ascii(name, "ETag") || http::iequals_ascii(name, "Last-Modified")) && value == validator) {
        range_valid = true;
      }
    }
  }
  if (a.ranges && range_valid && a.status == 200 && req.has_header("Range")) {
    if (auto range = parse_range(req.get_header_value("Range"))) {
      if (range->first >= body.size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size));
        end = first = 0;
      } else {
        first = range->first;
        end = std::min(body.size, range->second.value_or(body.size - 1) + 1);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" +
                                            std::to_string(body.size));
      }
    }
  }
  // This handler answers ranges itself; the library would slice the body again.
  const_cast<httplib::Request&>(req).ranges.clear();

  const bool plain = !a.cut_after && !a.stall_after && a.piece_delay.count() == 0 && !a.chunked && !a.held;
  if (plain && body.memory) {
    res.set_content(body.memory->substr(first, end - first), content_type);
    return;
  }
  const std::size_t length = end - first;
  const std::size_t stop_at = std::min(length, a.cut_after.value_or(a.stall_after.value_or(length)));
  const bool stalls = a.stall_after && !a.cut_after;
  const std::size_t piece_size = std::max<std::size_t>(1, a.piece_size);
  const auto piece_delay = a.piece_delay;
  auto provide = [=](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= stop_at) {
      if (offset >= length) {
        sink.done();
        return true;
      }
      if (stalls) stall();
      return false;  // the connection is dropped
    }
    std::size_t n = std::min(piece_size, stop_at - offset);
    pause(piece_delay);
    const std::size_t piece_end = first + offset + n;
    if (a.held && !wait_while_held([&] { return a.held(piece_end); })) return false;
    std::string piece;
    if (!body.copy(first + offset, n, piece)) return false;
    return sink.write(piece.data(), piece.size());
  };
  if (a.chunked) {
    res.set_chunked_content_provider(content_type, provide);
  } else {
    res.set_content_provider(length, content_type, [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      return provide(offset, sink);
    });
  }
}

void FakeNetwork::send_answer(const httplib::Request& req, httplib::Response& res, const Answer& answer) {
  Body body;
  body.memory = std::make_shared<const std::string>(answer.body);
  body.size = answer.body.size();
  respond(
      req, res, answer, std::move(body), [this](std::chrono::milliseconds d) { pause(d); },
      [this] { wait_until_stopping(std::chrono::minutes(1)); },
      [this](const std::function<bool()>& held) { return wait_while_held(held); });
}

void FakeNetwork::send_file(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    res.status = 500;
    return;
  }
  Body body;
  body.file = std::make_shared<Body::File>(fd);
  body.size = static_cast<std::size_t>(st.st_size);
  Answer answer;
  answer.piece_size = kFilePiece;
  respond(
      req, res, answer, std::move(body), [this](std::chrono::milliseconds d) { pause(d); },
      [this] { wait_until_stopping(std::chrono::minutes(1)); },
      [this](const std::function<bool()>& held) { return wait_while_held(held); });
}

}  // namespace vexa::test
