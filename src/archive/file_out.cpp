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

}  // namespace

std::uint32_t file_mode_for(bool executable) { return executable ? 0755 : 0644; }

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, std::uint32_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    if (errno == ELOOP)
      return fail(with_hint(user_error(ErrorCode::filesystem, "Небезопасная ссылка",
                                       fmt::format("Файл {} является символической ссылкой.", path.string())),
                            "Удалите ссылку и повторите."));
    return fail(io_error(errno));
  }
  OutputFile out(fd);
  // The mode given to open() passes through the umask and leaves an existing file's
  // bits alone.
  if (::fchmod(fd, mode & 0777) != 0) return fail(io_error(errno));
  return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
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
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OutputFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(io_error(errno));
  return {};
}

Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to, std::uint32_t mode,
                          const CancelToken& token) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fail(io_error(errno));
  auto out = OutputFile::create(to, mode);
  if (!out) {
    ::close(in);
    return fail(out.error());
  }
  std::vector<char> buf(64 * 1024);
  Status result;
  for (;;) {
    if (result = token.check_cancelled(); !result) break;
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = fail(io_error(errno));
      break;
    }
    if (n == 0) {
      result = out->close();
      break;
    }
    if (result = out->write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !result) break;
  }
  ::close(in);
  return result;
}

}  // namespace vexa::archive
