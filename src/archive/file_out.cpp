/*
 * Writes archive output files through raw POSIX descriptors. OutputFile owns one descriptor, which
 * can be moved but not copied. It comes from create at a path, which refuses a link there, or from
 * create_unnamed as an O_TMPFILE file that link_as names later. copy_file_contents duplicates
 * content into another OutputFile using offset reads, so the source's file position never matters.
 */
#include "archive/file_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace vexa::archive {

namespace {

UserError io_error(int err) { return user_error_from_io(std::error_code(err, std::generic_category())); }

UserError link_refused(const std::filesystem::path& path) {
  return with_hint(user_error(ErrorCode::filesystem, "Небезопасная ссылка",
                              fmt::format("Файл {} является символической ссылкой.", path.string())),
                   "Удалите ссылку и повторите.");
}

}  // namespace

std::uint32_t file_mode_for(bool executable) { return executable ? 0755 : 0644; }

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, std::uint32_t mode) {
  // Read and write, as an unnamed file: a second file may be copied from this one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    if (errno == ELOOP) return fail(link_refused(path));
    return fail(io_error(errno));
  }
  // The descriptor is wrapped before fchmod, so the failure return still closes it.
  OutputFile out(fd);
  // The mode given to open() passes through the umask and leaves an existing file's
  // bits alone.
  if (::fchmod(fd, mode & 0777) != 0) return fail(io_error(errno));
  return out;
}

Result<std::optional<OutputFile>> OutputFile::create_unnamed(int folder_fd, std::uint32_t mode) {
  // O_TMPFILE opened on "." makes a nameless file in the folder behind folder_fd.
  const int fd = ::openat(folder_fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    // Kernels and file systems without unnamed files answer with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::optional<OutputFile>{};
    return fail(io_error(errno));
  }
  // Wrapped before fchmod for the same reason as in create.
  OutputFile out(fd);
  if (::fchmod(fd, mode & 0777) != 0) return fail(io_error(errno));
  return std::optional<OutputFile>(std::move(out));
}

Result<Linked> OutputFile::link_as(int folder_fd, const char* name) const {
  // Through /proc any user can name an unnamed file; the direct form needs a privilege.
  const std::string self = fmt::format("/proc/self/fd/{}", fd_);
  // AT_SYMLINK_FOLLOW makes linkat follow the /proc entry to the open file instead of linking that
  // entry itself.
  int r = ::linkat(AT_FDCWD, self.c_str(), folder_fd, name, AT_SYMLINK_FOLLOW);
  // Only ENOENT from the /proc form leads to the AT_EMPTY_PATH attempt; the errno checked below is
  // from whichever attempt ran last.
  if (r != 0 && errno == ENOENT) r = ::linkat(fd_, "", folder_fd, name, AT_EMPTY_PATH);
  if (r == 0) return Linked::done;
  if (errno == EEXIST) return Linked::name_taken;
  // These errors report unsupported, so the caller can fall back to a temporary name or a copy.
  if (errno == ENOENT || errno == EPERM || errno == EACCES || errno == EOPNOTSUPP || errno == EXDEV)
    return Linked::unsupported;
  return fail(io_error(errno));
}

// The moved-from object holds -1, so its destructor and close do nothing.
OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The current descriptor is closed before taking the other one; self-assignment is skipped so
    // the descriptor is not closed under itself.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is retried, and a short write continues from where it stopped.
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OutputFile::close() {
  // fd_ is cleared first, so the destructor never closes the descriptor a second time; EINTR from
  // close is not reported.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(io_error(errno));
  return {};
}

Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to, std::uint32_t mode,
                          const CancelToken& token) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fail(io_error(errno));
  auto out = OutputFile::create(to, mode);
  // When create fails, close is never reached because result already failed.
  Status result = out ? copy_file_contents(in, *out, token) : fail(out.error());
  if (result) result = out->close();
  ::close(in);
  return result;
}

Status copy_file_contents(int from, OutputFile& to, const CancelToken& token) {
  std::vector<char> buf(64 * 1024);
  for (off_t offset = 0;;) {
    if (auto c = token.check_cancelled(); !c) return c;
    // pread from offset 0 reads from the start even when the descriptor was just written and its
    // position is at the end.
    const ssize_t n = ::pread(from, buf.data(), buf.size(), offset);
    // An interrupted read retries the same offset after another cancellation check.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error(errno));
    // Zero bytes means end of file, which completes the copy.
    if (n == 0) return {};
    if (auto w = to.write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !w) return w;
    offset += n;
  }
}

}  // namespace vexa::archive
