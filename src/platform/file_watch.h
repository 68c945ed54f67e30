#pragma once
// Tells when a file has been read by someone: opened and closed again without a write,
// by any process. A file handed to another program (an argument file holding a secret)
// can then be removed as soon as that program is done with it, not on a guess.
#include <chrono>
#include <filesystem>
#include <optional>

namespace vexa::platform {

class FileReadWatch {
 public:
  // Watches the file from now on; none when it does not exist or the system cannot
  // watch it (the caller then has to rely on other signs).
  static std::optional<FileReadWatch> start(const std::filesystem::path& file);

  FileReadWatch(FileReadWatch&& other) noexcept;
  FileReadWatch& operator=(FileReadWatch&& other) noexcept;
  FileReadWatch(const FileReadWatch&) = delete;
  FileReadWatch& operator=(const FileReadWatch&) = delete;
  ~FileReadWatch();

  // True once the file has been read since the watch started, or is no longer there
  // (removed or moved away: nobody will read it there any more); waits at most
  // `timeout` for that.
  bool wait_read(std::chrono::nanoseconds timeout);

 private:
  explicit FileReadWatch(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace vexa::platform
