#pragma once
// A file being written from an archive: created or truncated without following a link
// at its place, with exactly the permission bits asked for (never set-id or sticky).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::archive {

// 0755 when the archive marks the entry executable, 0644 otherwise.
std::uint32_t file_mode_for(bool executable);

class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path, std::uint32_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // All of `bytes`, continuing short writes.
  Status write(std::string_view bytes);
  Status close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Copies the content of the regular file `from` (a link there is refused) into a new or
// truncated `to`, as OutputFile::create makes it; the token is checked before every
// 64 KiB.
Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to, std::uint32_t mode,
                          const CancelToken& token);

}  // namespace vexa::archive
