/*
 * Opens nonblocking TCP sockets and runs every connect, send and receive against one steady-clock
 * deadline, waiting in poll whenever the socket would block. connect tries the addresses in order
 * and stops at the first success or the first timeout, because the deadline is shared. Other
 * failures move on to the next address. The stream owns its descriptor and closes it on
 * destruction or move-assignment.
 */
#include "platform/tcp.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace vexa::platform {

namespace {

NetFailure system_failure(int error) { return NetFailure{false, std::system_category().message(error)}; }

// Waits for `events` on the socket until the deadline; false when it passed first.
std::expected<bool, NetFailure> wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    // Rounding up means 0.3 ms left still polls for 1 ms rather than reporting a timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // The one-minute cap keeps the count within int; after each round the loop recomputes what is
    // left, and EINTR simply retries.
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return std::unexpected(system_failure(errno));
  }
}

NetFailure timed_out() { return NetFailure{true, {}}; }

// One attempt on one address; the socket is closed on failure.
std::expected<int, NetFailure> connect_one(const SocketAddress& address, Deadline deadline) {
  // SOCK_CLOEXEC keeps the socket out of any program the launcher starts.
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(system_failure(errno));
  auto fail = [fd](NetFailure f) {
    ::close(fd);
    return std::unexpected(std::move(f));
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) != 0) {
    // A nonblocking connect normally reports EINPROGRESS; writability then means it finished, and
    // SO_ERROR says whether it succeeded.
    if (errno != EINPROGRESS) return fail(system_failure(errno));
    auto ready = wait_for(fd, POLLOUT, deadline);
    if (!ready) return fail(std::move(ready.error()));
    if (!*ready) return fail(timed_out());
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(system_failure(errno));
    if (error != 0) return fail(system_failure(error));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::expected<TcpStream, NetFailure> TcpStream::connect(std::span<const SocketAddress> addresses, Deadline deadline) {
  // Kept only when the span is empty; otherwise each failed address replaces it.
  NetFailure last{false, "could not resolve to any address"};
  for (const auto& address : addresses) {
    auto fd = connect_one(address, deadline);
    if (fd) return TcpStream(*fd);
    if (fd.error().timed_out) return std::unexpected(std::move(fd.error()));
    last = std::move(fd.error());
  }
  return std::unexpected(std::move(last));
}

TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, NetFailure> TcpStream::write_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A send that returns zero falls through to the poll, just like EAGAIN.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_failure(errno));
    auto ready = wait_for(fd_, POLLOUT, deadline);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return std::unexpected(timed_out());
  }
  return {};
}

std::expected<std::size_t, NetFailure> TcpStream::read_some(std::span<char> into, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
    // Returns 0 at end of stream, and also when `into` is empty.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_failure(errno));
    auto ready = wait_for(fd_, POLLIN, deadline);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return std::unexpected(timed_out());
  }
}

}  // namespace vexa::platform
