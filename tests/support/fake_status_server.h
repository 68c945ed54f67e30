#pragma once
// A game server's status side on 127.0.0.1, written from the protocol and not from the
// launcher's code: it takes the handshake and the status request of each connection,
// keeps the bytes, and answers what the test scripted (pieces with pauses, then close,
// or silence until the server stops or the client hangs up).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexa::test {

class FakeStatusServer {
 public:
  struct Reply {
    std::vector<std::string> pieces{};   // sent one after another
    std::chrono::milliseconds pause{0};  // before each piece
    bool close = true;                   // else silence until stop or the client hangs up
  };

  FakeStatusServer();  // listening at once, on a free port
  ~FakeStatusServer();
  FakeStatusServer(const FakeStatusServer&) = delete;
  FakeStatusServer& operator=(const FakeStatusServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The answer of every later connection.
  void reply(Reply reply);
  // What each connection sent before it was answered, in order of arrival.
  std::vector<std::string> requests() const;

  static std::string varint(std::int32_t value);
  // Length-prefixed packet.
  static std::string frame(std::string_view body);
  // A status response carrying `json`.
  static std::string status_packet(std::string_view json);
  // The handshake plus status request a client sends for `host` and `port`.
  static std::string expected_request(std::string_view host, std::uint16_t port);

 private:
  void accept_loop();
  void serve(int fd);
  // Sleeps up to `d`; false once the server is stopping.
  bool pause(std::chrono::milliseconds d);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  Reply reply_{};
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace vexa::test
