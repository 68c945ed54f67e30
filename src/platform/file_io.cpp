#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <utility>

#include <fmt/format.h>

namespace vexa::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor when it goes out of scope; close() reports its error for the
// files whose writes must not be lost.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  std::error_code close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

std::error_code sync_and_close(Fd& fd) {
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return last_error();
  }
  return fd.close();
}

Fd open_for_writing(const std::filesystem::path& path, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  Fd fd = open_for_writing(path, mode);
  if (!fd.ok()) return last_error();
  // O_CREAT leaves the bits of a file that already existed alone.
  if (access == FileAccess::owner_only && ::fchmod(fd.get(), 0600) != 0) return last_error();
  if (auto ec = write_all(fd.get(), bytes)) return ec;
  return sync_and_close(fd);
}

std::error_code copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return last_error();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return {EISDIR, std::generic_category()};
  Fd out = open_for_writing(to, st.st_mode & 07777);
  if (!out.ok()) return last_error();
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return last_error();
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    if (auto ec = write_all(out.get(), {buf, static_cast<std::size_t>(n)})) return ec;
  }
  return sync_and_close(out);
}

std::error_code replace_by_exchange(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
  if (::lstat(to.c_str(), &st) != 0) return last_error();
  // Not over a link: swapped out, it would wait under the temporary name for the removal,
  // and what a kill leaves there is swept only when it is a file.
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
  if (const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
    start_writeback(fd);
    ::close(fd);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) return last_error();
  if (::unlink(from.c_str()) == 0 || errno != EISDIR) return {};
  // A folder took the place of `to` meanwhile: both go back where they were.
  const auto error = last_error();
  (void)::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
  return error;
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system without the flag: a hard link cannot replace either, but only files
  // can be linked; a folder is tested first and then renamed.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
  }
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code probe_writable_folder(const std::filesystem::path& folder) {
  const std::string stem = ".vexa-write-check-" + std::to_string(::getpid());
  const std::filesystem::path made = folder / (stem + ".a");
  const std::filesystem::path renamed = folder / (stem + ".b");
  Fd fd(::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.ok()) return last_error();
  (void)fd.close();
  std::error_code ec;
  if (::rename(made.c_str(), renamed.c_str()) != 0) {
    ec = last_error();
    ::unlink(made.c_str());
    return ec;
  }
  if (::unlink(renamed.c_str()) != 0) ec = last_error();
  return ec;
}

std::error_code append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.ok()) return last_error();
  if (auto ec = write_all(fd.get(), bytes)) return ec;
  return fd.close();
}

namespace {

// Room for `n` bytes in a reader's buffer, the bytes so far kept.
bool set_room(std::string& out, std::size_t n) {
  // Not cleared first: the read fills it.
  out.resize_and_overwrite(n, [](char*, std::size_t k) { return k; });
  return true;
}
bool set_room(FileBytes& out, std::size_t n) { return out.resize(n); }

// The whole-file read into a string or FileBytes.
template <class Buffer>
std::expected<Buffer, ReadFailure> read_regular(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                ReadMode mode) {
  auto io = [] { return std::unexpected(ReadFailure{ReadFailure::Kind::io, last_error()}); };
  auto no_memory = [] {
    return std::unexpected(ReadFailure{ReadFailure::Kind::io, std::make_error_code(std::errc::not_enough_memory)});
  };
  const bool prefix = mode.oversize == Oversize::read_prefix;
  // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode.links == Links::refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (!fd.ok()) {
    if (errno == ELOOP && mode.links == Links::refuse) return std::unexpected(ReadFailure{ReadFailure::Kind::link, {}});
    return io();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io();
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{ReadFailure::Kind::not_regular, {}});
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes && !prefix) return std::unexpected(ReadFailure{ReadFailure::Kind::too_large, {}});
  Buffer out;
  // Room for the file as fstat saw it, and one byte more: a file that has not grown since
  // is read into this one buffer, neither cleared first nor moved to a larger one. A
  // prefix never takes more than the limit.
  const std::uint64_t first_read = prefix ? std::min(size + 1, max_bytes) : size + 1;
  if (!set_room(out, static_cast<std::size_t>(first_read))) return no_memory();
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      if (prefix && out.size() >= max_bytes) break;  // the prefix is complete
      // The file may have grown since fstat: read on, one piece at a time, up to the limit.
      if (out.size() > max_bytes) return std::unexpected(ReadFailure{ReadFailure::Kind::too_large, {}});
      if (out.size() == max_bytes) {
        char probe;
        ssize_t extra = ::read(fd.get(), &probe, 1);
        if (extra < 0 && errno == EINTR) continue;
        if (extra < 0) return io();
        if (extra > 0) return std::unexpected(ReadFailure{ReadFailure::Kind::too_large, {}});
        break;
      }
      const std::uint64_t room = max_bytes - out.size();
      if (!set_room(out, out.size() + static_cast<std::size_t>(std::min<std::uint64_t>(room, 64 * 1024))))
        return no_memory();
    }
    ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io();
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  (void)set_room(out, filled);
  return out;
}

constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                          ReadMode mode) {
  return read_regular<std::string>(path, max_bytes, mode);
}

std::expected<FileBytes, ReadFailure> read_regular_file_bytes(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes, ReadMode mode) {
  return read_regular<FileBytes>(path, max_bytes, mode);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    FileBytes gone(std::move(*this));
    base_ = std::exchange(other.base_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  if (base_) ::munmap(base_, capacity_);
}

bool FileBytes::resize(std::size_t n) {
  if (n > capacity_) {
    // From a megabyte on, whole huge pages (the kernel then places the mapping on their
    // boundaries); below that a huge page would cost more to clear than it saves.
    const bool huge = n >= kHugePage / 2;
    const std::size_t unit = huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t capacity = (n + unit - 1) / unit * unit;
    void* base = base_ ? ::mremap(base_, capacity_, capacity, MREMAP_MAYMOVE)
                       : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    // Only advice: where huge pages are off, the mapping is filled a small page at a time.
    if (huge) (void)::madvise(base, capacity, MADV_HUGEPAGE);
    base_ = base;
    capacity_ = capacity;
  }
  size_ = n;
  return true;
}

void start_writeback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

long process_id() { return static_cast<long>(::getpid()); }

namespace {

bool is_pid(long pid) { return pid > 0 && pid == static_cast<long>(static_cast<pid_t>(pid)); }

std::uint64_t nanos_of(const timespec& t) {
  return t.tv_sec < 0 ? 0
                      : static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Field 22 of "/proc/{pid}/stat" (the name in field 2 may hold blanks and parentheses,
// so the fields are counted from its last closing parenthesis).
std::optional<std::uint64_t> start_ticks_of(long pid) {
  const auto text = read_regular_file(fmt::format("/proc/{}/stat", pid), 4096, {.oversize = Oversize::read_prefix});
  if (!text) return std::nullopt;
  const auto name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(name_end + 1);
  for (int field = 3; field < 22; ++field) {
    const auto blank = rest.find(' ', 1);
    if (blank == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(blank);
  }
  rest.remove_prefix(1);
  std::uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  return ticks;
}

}  // namespace

bool process_exists(long pid) {
  if (!is_pid(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<ProcessStart> process_start(long pid) {
  if (!is_pid(pid)) return std::nullopt;
  // The wall clock first: a pause before the clock since boot is read makes the start
  // seem earlier, never later.
  timespec wall{}, since_boot{};
  if (::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0)
    return std::nullopt;
  const auto ticks = start_ticks_of(pid);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return std::nullopt;
  const auto hz = static_cast<std::uint64_t>(per_second);
  const std::uint64_t began = *ticks / hz * 1'000'000'000u + *ticks % hz * 1'000'000'000u / hz;
  const std::uint64_t now = nanos_of(since_boot);
  const std::uint64_t ago = now > began ? now - began : 0;
  const std::uint64_t wall_now = nanos_of(wall);
  return ProcessStart{.ticks = *ticks, .wall_nanos = wall_now > ago ? wall_now - ago : 0};
}

}  // namespace vexa::platform
