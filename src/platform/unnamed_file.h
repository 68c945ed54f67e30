#pragma once
// Bytes for another program to read that lie in no folder at any moment: a file the
// launcher holds open and hands to a child (platform/process.h), which opens it again
// through its own descriptor. No other program can find it by a name, open it before
// the child, or take it away from it; it goes when the last holder closes it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vexa::platform {

// The path by which a process opens again, with an offset of its own, the file it holds
// as descriptor `fd` (a child: the number it inherited the file at).
std::string descriptor_path(int fd);

class UnnamedFile {
 public:
  // In memory, sealed: neither the launcher nor the child can change it any more, and
  // nobody can run it.
  static std::expected<UnnamedFile, std::error_code> in_memory(std::string_view bytes);
  // On disk in `folder`, readable by its owner alone (mode 0400 once written), never
  // linked into it and never linkable, held open read-only.
  static std::expected<UnnamedFile, std::error_code> in_folder(std::string_view bytes,
                                                               const std::filesystem::path& folder);
  // In memory; else (a system or a sandbox that makes no file in memory) in the user's
  // own folder in memory that the session names in XDG_RUNTIME_DIR, when that is an
  // absolute path to a folder of this user that nobody else may enter and it lies on a
  // file system in memory (tmpfs, ramfs); else in `folder`, made when missing. The error
  // of `folder` when none can be made.
  static std::expected<UnnamedFile, std::error_code> make(std::string_view bytes, const std::filesystem::path& folder);

  UnnamedFile(UnnamedFile&& other) noexcept;
  UnnamedFile& operator=(UnnamedFile&& other) noexcept;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile();

  // Open for reading, close-on-exec.
  int fd() const { return fd_; }

 private:
  explicit UnnamedFile(int fd) : fd_(fd) {}
  // In the folder at `path` under the open folder `dir` (AT_FDCWD: the working folder).
  static std::expected<UnnamedFile, std::error_code> in_folder_at(int dir, const char* path, std::string_view bytes);
  int fd_ = -1;
};

}  // namespace vexa::platform
