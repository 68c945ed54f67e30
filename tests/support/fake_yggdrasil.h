#pragma once
// A Yggdrasil authentication server of our own, reachable the ways the launcher reaches
// the community's one, each on its own loopback address:
//   domain        https://vexacraft.example:P   on 127.0.0.1:P
//   fallback_tls  the site's name pinned to the fallback address 127.0.0.2, port P
//   proxy         https://proxy.vexacraft.example:P on 127.0.0.3:P
//   fallback_http http://127.0.0.2 (port 80 as the launcher sees it) on 127.0.0.2:Q
// Certificates come from a test authority (its own, or the fake network's). Each way can
// serve, refuse connections, stall, or answer one status to everything, on command.
//
// What it serves under "/api/yggdrasil": the metadata document (GET), and the four
// "/authserver/" exchanges for the users a test adds: tokens are issued, validated,
// refreshed and ended as a real server would. Answers queued for one exchange come first.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/client.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace vexa::test {

class FakeNetwork;

class FakeYggdrasil {
 public:
  enum class Site { domain, fallback_tls, proxy, fallback_http };

  struct Behaviour {
    enum class Kind { serve, refuse, stall, answer };
    Kind kind = Kind::serve;
    int status = 200;
    std::string body{};
  };
  static Behaviour serve() { return {}; }
  static Behaviour refuse() { return {Behaviour::Kind::refuse}; }
  static Behaviour stall() { return {Behaviour::Kind::stall}; }
  static Behaviour answer(int status, std::string body = "") {
    return {Behaviour::Kind::answer, status, std::move(body)};
  }

  struct User {
    std::string login;  // the name or e-mail typed to sign in
    std::string password;
    std::string id;  // the profile
    std::string name;
  };

  struct Reply {
    int status = 200;
    std::string body{};
  };

  struct Seen {
    Site site;
    std::string method;
    std::string path;  // below "/api/yggdrasil" ("/authserver/validate"; "" for the metadata)
    std::string body;
  };

  FakeYggdrasil();
  // Shares the fake network's authority; requests for other hosts go to that network.
  explicit FakeYggdrasil(FakeNetwork& network);
  ~FakeYggdrasil();
  FakeYggdrasil(const FakeYggdrasil&) = delete;
  FakeYggdrasil& operator=(const FakeYggdrasil&) = delete;

  std::string site_url() const;       // "https://vexacraft.example:P"
  std::string yggdrasil_url() const;  // site_url() + "/api/yggdrasil"
  std::string proxy_site_url() const;
  std::string fallback_ip() const { return "127.0.0.2"; }

  http::NetworkOverrides overrides() const;
  // The same as test host options: "--connect-to" entries and "--ca-file".
  std::vector<std::string> host_args() const;
  // AUTH_SITE_URL, AUTH_FALLBACK_IP and AUTH_PROXY_SITE_URL naming this server.
  std::vector<std::pair<std::string, std::string>> environment() const;

  void set(Site site, Behaviour behaviour);
  void add_user(User user);
  // Answers the next request of one exchange ("/authserver/validate") with `reply`
  // instead of doing its work; several queue up in order.
  void queue(std::string_view exchange, Reply reply);
  // Answers one address of the site outside the Yggdrasil API (its path and query, such
  // as "/api/launcher/authlib-injector?download=1") on every route.
  void serve_site(std::string target, Reply reply);
  // The token no longer validates, but refreshes.
  void expire(std::string_view access_token);
  // Every token is refused by validate and refresh alike.
  void revoke_all();

  std::vector<Seen> requests() const;
  std::vector<Seen> requests_to(std::string_view exchange) const;
  void forget_requests();
  // Every access token handed out so far.
  std::vector<std::string> issued_tokens() const;

 private:
  struct Listener;
  struct Session {
    std::string client_token;
    std::string user_id;
    bool valid = true;
  };

  void start_all();
  void start(Site site);
  void stop(Site site);
  void handle(Site site, const std::string& method, const std::string& path, const std::string& target,
              const std::string& body, int& status, std::string& content_type, std::string& out);
  Reply work(const std::string& exchange, const std::string& body);
  std::string issue_token_locked();

  std::unique_ptr<TestCa> own_ca_;
  TestCa* ca_ = nullptr;
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::vector<std::string> network_routes_;
  std::uint16_t tls_port_ = 0;
  std::uint16_t http_port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Site, Behaviour> behaviour_;
  std::map<Site, std::unique_ptr<Listener>> listeners_;
  std::vector<User> users_;
  std::map<std::string, Session> sessions_;  // by access token
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, Reply> site_pages_;
  std::vector<Seen> seen_;
  std::vector<std::string> issued_;
  std::uint64_t counter_ = 0;
  bool closing_ = false;
};

}  // namespace vexa::test
