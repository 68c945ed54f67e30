/*
 * Runs four httplib listeners, three HTTPS ones sharing a single port on different loopback
 * addresses and one plain HTTP, and funnels every request into handle(). handle() records it, then
 * decides by the site's behaviour, the served site pages, the API prefix, the metadata document
 * and the queued replies. Only a POST left over reaches work(), which keeps users, sessions and
 * issued tokens. That state is guarded by one mutex, and a condition variable wakes stalled
 * handlers when behaviour changes or the object closes. Listeners are started and stopped from the
 * owning thread, by the constructors, set() and the destructor.
 */
#include "support/fake_yggdrasil.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <httplib.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "community/community.h"
#include "support/fake_network.h"
#include "support/poll.h"

namespace vexa::test {

namespace {

using nlohmann::json;

constexpr std::string_view kBase = "/api/yggdrasil";

// The default branch covers both fallback sites, which share 127.0.0.2.
const char* address_of(FakeYggdrasil::Site site) {
  switch (site) {
    case FakeYggdrasil::Site::domain:
      return "127.0.0.1";
    case FakeYggdrasil::Site::proxy:
      return "127.0.0.3";
    default:
      return "127.0.0.2";
  }
}

std::string proxy_host() { return "proxy." + std::string(community::kDomain); }

// Two hex digits per byte, so 16 bytes give 32 characters; a failed RAND_bytes aborts the test.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string refusal(std::string_view message) {
  return json{{"error", "ForbiddenOperationException"}, {"errorMessage", message}}.dump();
}

// Only the address's own port: another process may share nothing with these sockets.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

// The thread runs listen_after_bind on the server, so stop() must stop the server before joining
// the thread and freeing both.
struct FakeYggdrasil::Listener {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
};

FakeYggdrasil::FakeYggdrasil() : own_ca_(std::make_unique<TestCa>()), ca_(own_ca_.get()) {
  ca_file_ = dir_ / "ca.pem";
  // A private authority is written to ca.pem in the temporary folder, for clients that take a CA
  // file.
  std::ofstream(ca_file_, std::ios::binary) << ca_->ca_pem();
  start_all();
}

FakeYggdrasil::FakeYggdrasil(FakeNetwork& network)
    : ca_(&network.ca()), ca_file_(network.ca_file()), network_routes_(network.overrides().connect_to) {
  start_all();
}

FakeYggdrasil::~FakeYggdrasil() {
  {
    std::lock_guard lock(mutex_);
    // Stalled handlers wait on this flag, so they give up and answer 503 before the listeners are
    // stopped and joined.
    closing_ = true;
  }
  changed_.notify_all();
  for (auto site : {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http}) stop(site);
}

void FakeYggdrasil::start_all() {
  // The three HTTPS addresses share one port, as one server would on its three names.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // The ports are reset to zero each round, so the domain site picks a fresh port. If any of the
    // four fails to bind, start() adds no listener for it, the whole set is torn down, and up to
    // 50 rounds are tried before aborting.
    tls_port_ = 0;
    http_port_ = 0;
    start(Site::domain);
    start(Site::fallback_tls);
    start(Site::proxy);
    start(Site::fallback_http);
    if (listeners_.size() == 4) return;
    for (auto site : {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http}) stop(site);
  }
  std::abort();
}

void FakeYggdrasil::start(Site site) {
  // Starting a running site does nothing, so setting serve on a listening site keeps its listener.
  if (listeners_.contains(site)) return;
  const bool tls = site != Site::fallback_http;
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) { return ca_->serve_with(ctx); });
  } else {
    server = std::make_unique<httplib::Server>();
  }
  server->set_socket_options(reuse_address_only);
  server->set_tcp_nodelay(true);
  // One request per connection: stopping never waits for an idle keep-alive.
  server->set_keep_alive_max_count(1);
  auto handler = [this, site](const httplib::Request& req, httplib::Response& res) {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    handle(site, req.method, req.path, req.target, req.body, status, type, body);
    res.status = status;
    // Content is only set for a non-empty body or a status other than 204, so a bare 204 goes out
    // without a body.
    if (!body.empty() || status != 204) res.set_content(body, type);
  };
  server->Get(".*", handler);
  server->Post(".*", handler);

  std::uint16_t& port = tls ? tls_port_ : http_port_;
  if (port == 0) {
    int bound = server->bind_to_any_port(address_of(site));
    if (bound <= 0) return;
    port = static_cast<std::uint16_t>(bound);
  } else {
    bool bound = false;
    // A port just given up may take a moment to be free again.
    for (int i = 0; i < 50 && !bound; ++i) {
      // Up to 50 tries, 20 ms apart.
      bound = server->bind_to_port(address_of(site), port);
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!bound) return;
  }
  auto listener = std::make_unique<Listener>();
  // The raw pointer stays valid after the move because the Listener keeps owning the server for as
  // long as the thread runs.
  httplib::Server* raw = server.get();
  listener->server = std::move(server);
  listener->thread = std::thread([raw] { raw->listen_after_bind(); });
  // Waiting until the server runs, for up to 10 s, means a request sent right after start() finds
  // it listening.
  if (!poll_until([raw] { return raw->is_running(); }, std::chrono::seconds(10), std::chrono::microseconds(100)))
    std::abort();
  listeners_[site] = std::move(listener);
}

void FakeYggdrasil::stop(Site site) {
  auto it = listeners_.find(site);
  if (it == listeners_.end()) return;
  // A refused site simply has no listener, so connections to its address are refused.
  it->second->server->stop();
  it->second->thread.join();
  listeners_.erase(it);
}

std::string FakeYggdrasil::site_url() const {
  return "https://" + std::string(community::kDomain) + ":" + std::to_string(tls_port_);
}

std::string FakeYggdrasil::yggdrasil_url() const { return site_url() + std::string(kBase); }

std::string FakeYggdrasil::proxy_site_url() const {
  return "https://" + proxy_host() + ":" + std::to_string(tls_port_);
}

http::NetworkOverrides FakeYggdrasil::overrides() const {
  const std::string p = std::to_string(tls_port_);
  http::NetworkOverrides o;
  o.connect_to = {
      std::string(community::kDomain) + ":" + p + ":127.0.0.1:" + p,
      proxy_host() + ":" + p + ":127.0.0.3:" + p,
      // The fallback address is where it is; a catch-all route behind must not move it.
      "127.0.0.2:" + p + ":127.0.0.2:" + p,
      "127.0.0.2:80:127.0.0.2:" + std::to_string(http_port_),
  };
  o.connect_to.insert(o.connect_to.end(), network_routes_.begin(), network_routes_.end());
  o.ca_file = ca_file_;
  return o;
}

std::vector<std::string> FakeYggdrasil::host_args() const {
  std::vector<std::string> args;
  const auto o = overrides();
  for (const auto& route : o.connect_to) args.insert(args.end(), {"--connect-to", route});
  // overrides() always sets ca_file, so dereferencing the optional here holds.
  args.insert(args.end(), {"--ca-file", o.ca_file->string()});
  return args;
}

std::vector<std::pair<std::string, std::string>> FakeYggdrasil::environment() const {
  return {
      {"AUTH_SITE_URL", site_url()}, {"AUTH_FALLBACK_IP", fallback_ip()}, {"AUTH_PROXY_SITE_URL", proxy_site_url()}};
}

void FakeYggdrasil::set(Site site, Behaviour behaviour) {
  const bool refuse = behaviour.kind == Behaviour::Kind::refuse;
  {
    std::lock_guard lock(mutex_);
    // The new behaviour is stored and announced before any stop(). A stalled handler then sees the
    // change and answers 503 instead of keeping the join waiting.
    behaviour_[site] = std::move(behaviour);
  }
  changed_.notify_all();
  if (refuse) {
    stop(site);
  } else {
    start(site);
  }
}

void FakeYggdrasil::add_user(User user) {
  std::lock_guard lock(mutex_);
  users_.push_back(std::move(user));
}

void FakeYggdrasil::queue(std::string_view exchange, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[std::string(exchange)].push_back(std::move(reply));
}

void FakeYggdrasil::expire(std::string_view access_token) {
  std::lock_guard lock(mutex_);
  // An unknown token is ignored. validate checks valid, but refresh does not.
  if (auto it = sessions_.find(std::string(access_token)); it != sessions_.end()) it->second.valid = false;
}

void FakeYggdrasil::revoke_all() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

std::vector<FakeYggdrasil::Seen> FakeYggdrasil::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<FakeYggdrasil::Seen> FakeYggdrasil::requests_to(std::string_view exchange) const {
  std::vector<Seen> out;
  std::lock_guard lock(mutex_);
  for (const auto& s : seen_)
    if (s.path == exchange) out.push_back(s);
  return out;
}

void FakeYggdrasil::forget_requests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void FakeYggdrasil::serve_site(std::string target, Reply reply) {
  std::lock_guard lock(mutex_);
  // Keyed by the full target, query included; a second call for the same target replaces the
  // first.
  site_pages_[std::move(target)] = std::move(reply);
}

std::vector<std::string> FakeYggdrasil::issued_tokens() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

void FakeYggdrasil::handle(Site site, const std::string& method, const std::string& path, const std::string& target,
                           const std::string& body, int& status, std::string& content_type, std::string& out) {
  std::unique_lock lock(mutex_);
  // "/api/yggdrasil" becomes "" and "/api/yggdrasil/" becomes "/", and both are recorded as "".
  const std::string below = path.starts_with(kBase) ? path.substr(kBase.size()) : path;
  seen_.push_back(Seen{site, method, below == "/" ? "" : below, body});
  // operator[] makes a default serve entry for a site never set. A stall waits up to a minute for
  // the behaviour to change or the object to close, then answers 503 either way.
  if (behaviour_[site].kind == Behaviour::Kind::stall) {
    changed_.wait_for(lock, std::chrono::minutes(1),
                      [&] { return closing_ || behaviour_[site].kind != Behaviour::Kind::stall; });
    status = 503;
    return;
  }
  if (behaviour_[site].kind == Behaviour::Kind::answer) {
    status = behaviour_[site].status;
    out = behaviour_[site].body;
    content_type = "text/html";
    return;
  }
  // Pages are matched by target before the API, on any site whose behaviour is serve.
  if (auto page = site_pages_.find(target); page != site_pages_.end()) {
    status = page->second.status;
    out = page->second.body;
    content_type = "application/octet-stream";
    return;
  }
  if (!path.starts_with(kBase)) {
    status = 404;
    out = "not found";
    content_type = "text/plain";
    return;
  }
  if (method == "GET" && (below.empty() || below == "/")) {
    out = json{{"meta", {{"serverName", "Vexa test"}, {"implementationName", "fake"}}},
               {"skinDomains", {std::string(community::kDomain)}},
               {"signaturePublickey",
                "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n"}}
              .dump();
    return;
  }
  // A queued reply answers any method, one per request, oldest first.
  if (auto q = queued_.find(below); q != queued_.end() && !q->second.empty()) {
    Reply reply = std::move(q->second.front());
    q->second.pop_front();
    status = reply.status;
    out = std::move(reply.body);
    return;
  }
  if (method != "POST") {
    status = 405;
    return;
  }
  // work() takes the mutex itself, and std::mutex is not recursive.
  lock.unlock();
  Reply reply = work(below, body);
  status = reply.status;
  out = std::move(reply.body);
}

std::string FakeYggdrasil::issue_token_locked() {
  // The caller must hold mutex_. The counter keeps tokens distinct and ordered, for example "at1-"
  // then "at2-", each followed by 32 hex digits.
  std::string token = "at" + std::to_string(++counter_) + "-" + random_hex(16);
  issued_.push_back(token);
  return token;
}

FakeYggdrasil::Reply FakeYggdrasil::work(const std::string& exchange, const std::string& body) {
  // Parsing without exceptions yields a discarded value for bad JSON, which is not an object, so
  // the answer is 400. text() gives "" for a missing or non-string field.
  json request = json::parse(body, nullptr, false);
  if (!request.is_object()) return {400, refusal("Bad request")};
  auto text = [&](const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::lock_guard lock(mutex_);
  auto profile_of = [&](const std::string& id) {
    for (const auto& u : users_)
      if (u.id == id) return json{{"id", u.id}, {"name", u.name}};
    // An unknown id yields a null profile.
    return json();
  };

  if (exchange == "/authserver/authenticate") {
    for (const auto& u : users_) {
      // The first user whose login and password both match wins. Every sign-in starts a new
      // session, with the given client token or a random one.
      if (u.login != text("username") || u.password != text("password")) continue;
      const std::string token = issue_token_locked();
      const std::string client = text("clientToken").empty() ? random_hex(16) : text("clientToken");
      sessions_[token] = Session{client, u.id, true};
      json profile = profile_of(u.id);
      return {200, json{{"accessToken", token},
                        {"clientToken", client},
                        {"availableProfiles", {profile}},
                        {"selectedProfile", profile}}
                       .dump()};
    }
    return {403, refusal("Invalid credentials. Invalid username or password.")};
  }

  auto session = sessions_.find(text("accessToken"));
  // A session counts only when the client token sent matches the one it was issued with.
  const bool known = session != sessions_.end() && session->second.client_token == text("clientToken");
  if (exchange == "/authserver/validate") {
    // 204 needs both a known session and one not expired.
    if (known && session->second.valid) return {204, ""};
    return {403, refusal("Invalid token.")};
  }
  if (exchange == "/authserver/refresh") {
    // Refresh accepts an expired session but ends the old token, so it neither validates nor
    // refreshes again. The new token is valid and keeps the same client and user.
    if (!known) return {403, refusal("Invalid token.")};
    Session renewed = session->second;
    renewed.valid = true;
    sessions_.erase(session);
    const std::string token = issue_token_locked();
    sessions_[token] = renewed;
    return {200, json{{"accessToken", token},
                      {"clientToken", renewed.client_token},
                      {"selectedProfile", profile_of(renewed.user_id)}}
                     .dump()};
  }
  if (exchange == "/authserver/invalidate") {
    // The answer is 204 even for an unknown token.
    if (known) sessions_.erase(session);
    return {204, ""};
  }
  return {404, "not found"};
}

}  // namespace vexa::test
