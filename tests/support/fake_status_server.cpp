/*
 * Listens on a free loopback port and serves each accepted connection on its own thread. Each
 * thread reads until a whole framed packet plus two more bytes are in, records those bytes, then
 * sends the scripted pieces and either closes or stays silent. The scripted reply, the request log
 * and the stopping flag share one mutex, and stopping wakes every pause.
 */
#include "support/fake_status_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace vexa::test {

namespace {

// The value and size of a VarInt at `at`, or none when not all there.
std::optional<std::pair<std::uint32_t, std::size_t>> peek_varint(const std::string& bytes, std::size_t at) {
  // Seven bits per byte, low group first, the high bit meaning more follows: bytes AC 02 give 0x2C
  // + (2 << 7) = 300 in two bytes. Running off the end, or five bytes with no final one, gives
  // none.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 5 && at + i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[at + i]);
    value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return std::make_pair(value, i + 1);
  }
  return std::nullopt;
}

// True once `bytes` holds one whole framed packet and the two-byte status request.
bool request_complete(const std::string& bytes) {
  auto length = peek_varint(bytes, 0);
  // A one-byte length of 16 needs 1 + 16 + 2 = 19 bytes; extra bytes still count as complete.
  return length && bytes.size() >= length->second + length->first + 2;
}

}  // namespace

FakeStatusServer::FakeStatusServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port stays zero, so the kernel picks a free port, read back through getsockname; any
  // failure aborts the test.
  socklen_t size = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
      ::listen(listener_, 256) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    std::abort();
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeStatusServer::~FakeStatusServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  for (auto& t : connections_) t.join();
  ::close(listener_);
}

void FakeStatusServer::reply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<std::string> FakeStatusServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string FakeStatusServer::varint(std::int32_t value) {
  // Negative values use their unsigned bits, so -1 takes five bytes.
  auto bits = static_cast<std::uint32_t>(value);
  std::string out;
  do {
    unsigned char b = bits & 0x7F;
    bits >>= 7;
    if (bits) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (bits);
  return out;
}

std::string FakeStatusServer::frame(std::string_view body) {
  return varint(static_cast<std::int32_t>(body.size())) + std::string(body);
}

std::string FakeStatusServer::status_packet(std::string_view json) {
  return frame(varint(0) + varint(static_cast<std::int32_t>(json.size())) + std::string(json));
}

std::string FakeStatusServer::expected_request(std::string_view host, std::uint16_t port) {
  // The host goes out as a length-prefixed string and the port high byte first, and the framed
  // handshake is followed by the two-byte status request.
  std::string handshake = varint(0) + varint(-1) + varint(static_cast<std::int32_t>(host.size())) + std::string(host);
  handshake.push_back(static_cast<char>(port >> 8));
  handshake.push_back(static_cast<char>(port & 0xFF));
  handshake += varint(1);
  return frame(handshake) + std::string("\x01\x00", 2);
}

void FakeStatusServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // The flag is checked under the lock, so no thread is added after the destructor set it; a
    // socket accepted while stopping is closed unanswered.
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool FakeStatusServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // A zero wait just reads the flag.
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeStatusServer::serve(int fd) {
  std::string received;
  char buf[1024];
  while (!request_complete(received)) {
    pollfd p{fd, POLLIN, 0};
    // 50 ms polls let a stop be noticed while the client is quiet. A hang-up ends reading, and the
    // partial bytes are still recorded.
    if (::poll(&p, 1, 50) == 0) {
      if (!pause(std::chrono::milliseconds(0))) break;
      continue;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    received.append(buf, static_cast<std::size_t>(n));
  }
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
    // Copied under the lock, so a later reply() only affects later connections.
    reply = reply_;
  }
  for (const auto& piece : reply.pieces) {
    if (!pause(reply.pause)) break;
    // The pause also comes before the first piece; MSG_NOSIGNAL keeps a hung-up client from
    // raising SIGPIPE.
    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
  }
  // Silent: until the server stops or the client gives up and hangs up.
  while (!reply.close && pause(std::chrono::milliseconds(0))) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  ::close(fd);
}

}  // namespace vexa::test
