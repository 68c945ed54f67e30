#pragma once
// The fake network: one HTTPS server on 127.0.0.1 that answers by Host header, as if it
// were every host of the outside world. A test authority made at start-up signs a
// certificate for whatever host name the client asks for, and `overrides()` hands the
// client the route and the authority, so requests keep their real host names and URL
// policies are exercised as they are.
//
// What it answers, per "https://host/path" (query ignored unless the key has one):
//   serve()      a file held in memory (Range requests get 206/416)
//   serve_dir()  every file below a folder on disk, under a URL prefix
//   script()     a sequence of scripted answers: statuses, redirects, Range support or
//                not, slow, stalled or cut bodies (the last answer repeats)
//   handle()     a handler of your own for any method (a key ending in "*" is a prefix)
// Anything else is a 404. stop() and start() take the server down and up again on the
// same port, for tests of offline behaviour.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "http/client.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace vexa::test {

struct Answer {
  int status = 200;
  std::string body{};
  http::HeaderList headers{};
  // A 200 answers a Range request with 206 and the rest of the body (416 past the end),
  // unless its If-Range names neither this answer's ETag nor its Last-Modified header.
  bool ranges = true;
  // The connection is dropped after this many body bytes (Content-Length stays whole).
  std::optional<std::size_t> cut_after{};
  // After this many body bytes nothing more is sent until the server stops.
  std::optional<std::size_t> stall_after{};
  // Waits before the status line is sent.
  std::chrono::milliseconds delay{0};
  // The body goes out in pieces of `piece_size` with this pause before each.
  std::chrono::milliseconds piece_delay{0};
  std::size_t piece_size = 16 * 1024;
  // Chunked transfer instead of a Content-Length.
  bool chunked = false;
  // While this answers true for the body offset that the next piece would end at, that
  // piece is held back (until the test lets it go, or the server stops).
  std::function<bool(std::size_t end)> held{};

  static Answer ok(std::string body) { return Answer{.body = std::move(body)}; }
  static Answer status_only(int status) { return Answer{.status = status}; }
  static Answer redirect(std::string location, int status = 302) {
    return Answer{.status = status, .headers = {{"Location", std::move(location)}}};
  }
};

struct SeenRequest {
  std::string method;
  std::string host;    // lower case, without port
  std::string target;  // path and query as sent
  std::string path;    // without the query
  httplib::Headers headers;
  std::string body{};

  std::string header(const std::string& name) const;
  std::string url() const { return "https://" + host + target; }
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class FakeNetwork {
 public:
  FakeNetwork();  // starts at once
  ~FakeNetwork();
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // What the client needs to reach this server for every host name.
  http::NetworkOverrides overrides() const;
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The authority behind every certificate, for other fake servers of the same test.
  TestCa& ca() { return ca_; }

  void serve(std::string_view url, std::string body, http::HeaderList headers = {});
  void serve_dir(std::string_view url_prefix, const std::filesystem::path& dir);
  void script(std::string_view url, std::vector<Answer> answers);
  void handle(std::string_view url, Handler handler);
  void remove(std::string_view url);
  void clear();

  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requests_to(std::string_view url) const;
  void forget_requests();

  void stop();
  void start();
  bool running() const;

  // Answers a request from `body` as a fixture would (Range honoured), with the
  // behaviour of `answer` (status, headers, pauses, cuts). For custom handlers.
  void send_answer(const httplib::Request& req, httplib::Response& res, const Answer& answer);

 private:
  struct Route;
  class Server;

  void dispatch(const httplib::Request& req, httplib::Response& res);
  void send_file(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& file);
  // Sleeps up to `d`; returns early once the server is stopping.
  void pause(std::chrono::milliseconds d);
  // Waits while `held` answers true; false when the server began to stop meanwhile.
  bool wait_while_held(const std::function<bool()>& held);
  void wait_until_stopping(std::chrono::milliseconds limit);

  TestCa ca_;
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Route>> routes_;  // key: host + path [+ "?" + query]
  std::vector<SeenRequest> seen_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;

  std::unique_ptr<Server> server_;
  std::thread listener_;
};

}  // namespace vexa::test
