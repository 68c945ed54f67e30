#pragma once
// The test host's HTTP server: cpp-httplib's request handling on connections that this
// class keeps itself, so that no caller can hold the threads that commands need.
//
// - Every request head is judged before its body is read: the Host header must name
//   this server, every "/__vexa/" path needs the token, and a body may not pass the
//   limit. A refused request is answered and its connection closed unread.
// - Idle connections wait in one poll loop, not on a thread each, and are closed after
//   a while without a request.
// - Requests are served by a small pool of workers; an event stream, which stays open,
//   gets a thread of its own (up to a bound).
// - A request to an answer-later path (the command bridge) only has its body read by a
//   worker: the answer is written whenever it comes, from whichever thread gives it, so
//   commands that wait on the network never hold the workers that quick ones need.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vexa::testhost {

struct BridgeLimits {
  std::size_t max_body = 4u << 20;   // far above any command's arguments
  std::size_t max_head = 16u << 10;  // request line and headers
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds read_timeout{5'000};  // a started request must keep coming
  std::size_t workers = 64;
  std::size_t max_streams = 256;
  std::size_t max_connections = 4096;
};

class BridgeServer : public httplib::Server {
 public:
  // What an answer-later request carries: its body and its headers (names in lower case).
  struct LaterRequest {
    std::string body;
    std::map<std::string, std::string, std::less<>> headers;
  };
  // Writes the answer: status, content type, body. Called once, from any thread.
  using LaterReply = std::function<void(int status, std::string_view content_type, std::string body)>;
  using LaterHandler = std::function<void(LaterRequest request, LaterReply reply)>;

  BridgeServer(std::string token, BridgeLimits limits = {});
  // Why the server's own threads could not all be started (it must not be used then).
  std::optional<std::error_code> start_failure() const { return start_failure_; }
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds to 127.0.0.1 (port 0: any free port) with a listen queue deep enough for
  // bursts of connections; answers the port, or none. From then on requests must name
  // "127.0.0.1:PORT" as their Host.
  std::optional<int> bind_loopback(int port);
  // POST requests to `path` are answered later (see above). Set before the server runs.
  void post_later(std::string path, LaterHandler handler);
  // Stops accepting, closes the waiting connections and ends the workers. An answer
  // that comes later still reaches its caller; its connection is then closed.
  void shut_down();

  struct Connection;
  struct Life;

 private:
  bool process_and_close_socket(socket_t sock) override;

  void poll_loop();
  void worker_loop();
  void wake();
  void park(std::unique_ptr<Connection> conn);
  void serve(std::unique_ptr<Connection> conn);
  void serve_stream(std::unique_ptr<Connection> conn);
  void serve_later(std::unique_ptr<Connection> conn, const std::string& head, std::uint64_t length, bool close);
  // Takes back a connection whose answer was written: its next request, or the wait.
  void resume(std::unique_ptr<Connection> conn);
  struct Verdict {
    int status = 0;  // a refusal's status, or 0 to serve the request
    std::string_view text;
    bool stream = false;       // the event stream, which stays open
    bool later = false;        // answered later
    std::uint64_t length = 0;  // the body's, from Content-Length
    bool close = false;        // the caller asked for the connection to close after the answer
  };
  Verdict judge(const std::string& head) const;

  const std::string token_;
  const BridgeLimits limits_;
  std::string own_host_;
  std::string later_path_;
  LaterHandler later_handler_;
  std::shared_ptr<Life> life_;  // shared with answers still to come
  std::optional<std::error_code> start_failure_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable stream_ended_;
  std::vector<std::unique_ptr<Connection>> incoming_;  // to be watched by the poll loop
  std::deque<std::unique_ptr<Connection>> ready_;      // a request is arriving: for a worker
  std::atomic<std::size_t> connections_{0};
  std::size_t streams_ = 0;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::thread poller_;
  std::vector<std::thread> workers_;
};

}  // namespace vexa::testhost
