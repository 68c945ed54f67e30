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
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexa::testhost {

struct BridgeLimits {
  std::size_t max_body = 4u << 20;           // far above any command's arguments
  std::size_t max_head = 16u << 10;          // request line and headers
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds read_timeout{5'000};  // a started request must keep coming
  // Each waits for its command's answer, however long the command runs.
  std::size_t workers = 64;
  std::size_t max_streams = 256;
  std::size_t max_connections = 4096;
};

class BridgeServer : public httplib::Server {
 public:
  BridgeServer(std::string token, BridgeLimits limits = {});
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds to 127.0.0.1 (port 0: any free port) with a listen queue deep enough for
  // bursts of connections; answers the port, or none. From then on requests must name
  // "127.0.0.1:PORT" as their Host.
  std::optional<int> bind_loopback(int port);
  // Stops accepting, closes the waiting connections and ends the workers.
  void shut_down();

  struct Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  void poll_loop();
  void worker_loop();
  void wake();
  void park(std::unique_ptr<Connection> conn);
  void serve(std::unique_ptr<Connection> conn);
  void serve_stream(std::unique_ptr<Connection> conn);
  struct Verdict {
    int status = 0;  // a refusal's status, or 0 to serve the request
    std::string_view text;
    bool stream = false;  // the event stream, which stays open
  };
  Verdict judge(const std::string& head) const;

  const std::string token_;
  const BridgeLimits limits_;
  std::string own_host_;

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
