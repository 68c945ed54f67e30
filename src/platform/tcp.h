#pragma once
// A TCP connection with a deadline on every step, for short exchanges with servers that
// may accept and then never answer. Closing happens when the stream goes away.
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/dns.h"

namespace vexa::platform {

using Deadline = std::chrono::steady_clock::time_point;

// Why a step failed: the deadline passed, or the system's own error text.
struct NetFailure {
  bool timed_out = false;
  std::string text;
};

class TcpStream {
 public:
  // Tries the addresses in order until one accepts. With none to try the failure text is
  // "could not resolve to any address".
  static std::expected<TcpStream, NetFailure> connect(std::span<const SocketAddress> addresses, Deadline deadline);

  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // All of `bytes`, continuing short writes.
  std::expected<void, NetFailure> write_all(std::string_view bytes, Deadline deadline);
  // Up to `into.size()` bytes as soon as any arrive; 0 when the peer closed.
  std::expected<std::size_t, NetFailure> read_some(std::span<char> into, Deadline deadline);

 private:
  explicit TcpStream(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vexa::platform
