#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/file_io.h"

namespace vexa::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Writes `bytes` into the new file `fd`, which is closed when that fails.
std::error_code fill(int fd, std::string_view bytes) {
  if (auto ec = write_all(fd, bytes)) {
    ::close(fd);
    return ec;
  }
  return {};
}

}  // namespace

std::string descriptor_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

std::expected<UnnamedFile, std::error_code> UnnamedFile::in_memory(std::string_view bytes) {
  const int fd = ::memfd_create("vexalauncher", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(last_error());
  if (auto ec = fill(fd, bytes)) return std::unexpected(ec);
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  return UnnamedFile(fd);
}

std::expected<UnnamedFile, std::error_code> UnnamedFile::in_folder(std::string_view bytes,
                                                                   const std::filesystem::path& folder) {
  // O_EXCL: not even this process can give it a name later.
  const int written = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (written < 0) return std::unexpected(last_error());
  if (auto ec = fill(written, bytes)) return std::unexpected(ec);
  // Opened again for reading alone, and nobody opens it for writing any more.
  (void)::fchmod(written, 0400);
  int fd;
  do {
    fd = ::open(descriptor_path(written).c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const auto ec = last_error();
  ::close(written);
  if (fd < 0) return std::unexpected(ec);
  return UnnamedFile(fd);
}

std::expected<UnnamedFile, std::error_code> UnnamedFile::make(std::string_view bytes,
                                                              const std::filesystem::path& folder) {
  if (auto memory = in_memory(bytes)) return memory;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  return in_folder(bytes, folder);
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnnamedFile::~UnnamedFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vexa::platform
