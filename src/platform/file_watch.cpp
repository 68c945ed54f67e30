/*
 * Reports when one watched file has been closed after a read, or is gone, using an inotify
 * descriptor of its own. start adds the single watch, and wait_read drains queued events without
 * blocking, then polls until the deadline. The answer sticks in done_, which moves carry along, so
 * later calls return at once.
 */
#include "platform/file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vexa::platform {

namespace {

// IN_IGNORED and IN_UNMOUNT arrive without being asked for, when the watch ends or the file system
// goes away; they count as gone too.
constexpr std::uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

std::optional<FileReadWatch> FileReadWatch::start(const std::filesystem::path& file) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::inotify_add_watch(fd, file.c_str(), IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileReadWatch(fd);
}

FileReadWatch::FileReadWatch(FileReadWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)), done_(other.done_) {}

FileReadWatch& FileReadWatch::operator=(FileReadWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    done_ = other.done_;
  }
  return *this;
}

FileReadWatch::~FileReadWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReadWatch::wait_read(std::chrono::nanoseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done_ && fd_ >= 0) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      // Events lie back to back, each a header followed by len bytes of name.
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & (IN_CLOSE_NOWRITE | kGone)) done_ = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      continue;
    }
    // With a non-blocking descriptor, EAGAIN only means nothing is queued yet; any other failure
    // ends the wait with false.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Milliseconds are truncated, so 2.7 ms left becomes 2; the poll adds one and waits 3 ms
    // rather than waking early.
    pollfd pfd{fd_, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
  }
  return done_;
}

}  // namespace vexa::platform
