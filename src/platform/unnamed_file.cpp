#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/file_io.h"

namespace vexa::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

#ifdef MFD_NOEXEC_SEAL
constexpr unsigned kNoExecSeal = MFD_NOEXEC_SEAL;
#else
constexpr unsigned kNoExecSeal = 0x0008U;  // newer than the system headers this is built with
#endif

// Writes `bytes` into the new file `fd`, which is closed when that fails.
std::error_code fill(int fd, std::string_view bytes) {
  if (auto ec = write_all(fd, bytes)) {
    ::close(fd);
    return ec;
  }
  return {};
}

// Whether the open folder lies on a file system kept in memory alone.
bool lies_in_memory(int dir) {
  struct statfs fs {};
  return ::fstatfs(dir, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

// The user's own folder in memory as the session names it, open: an absolute path to a
// folder of this user that nobody else may enter, on a file system in memory (a session
// may name a folder on disk, whose file would reach the disk). Judged on the folder
// opened, so that nothing put in its place after the judgement is written to.
std::optional<int> private_memory_folder() {
  const auto named = environment_variable("XDG_RUNTIME_DIR");
  if (!named || !named->starts_with('/')) return std::nullopt;
  const int dir = ::open(named->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || !lies_in_memory(dir)) {
    ::close(dir);
    return std::nullopt;
  }
  return dir;
}

}  // namespace

std::string descriptor_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

std::expected<UnnamedFile, std::error_code> UnnamedFile::in_memory(std::string_view bytes) {
  // Not executable, as a kernel set to refuse executable files in memory demands; a
  // kernel older than the flag refuses it as unknown and is asked without it.
  int fd = ::memfd_create("vexalauncher", MFD_CLOEXEC | MFD_ALLOW_SEALING | kNoExecSeal);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("vexalauncher", MFD_CLOEXEC | MFD_ALLOW_SEALING);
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
  return in_folder_at(AT_FDCWD, folder.c_str(), bytes);
}

std::expected<UnnamedFile, std::error_code> UnnamedFile::in_folder_at(int dir, const char* path,
                                                                      std::string_view bytes) {
  // O_EXCL: not even this process can give it a name later.
  const int written = ::openat(dir, path, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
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
  if (const auto own = private_memory_folder()) {
    auto made = in_folder_at(*own, ".", bytes);
    ::close(*own);
    if (made) return made;
  }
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
