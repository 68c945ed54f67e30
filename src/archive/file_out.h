#pragma once
// A file being written from an archive: created or truncated without following a link
// at its place, with exactly the permission bits asked for (never set-id or sticky).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::archive {

// 0755 when the archive marks the entry executable, 0644 otherwise.
std::uint32_t file_mode_for(bool executable);

// How an unnamed file fared when it was to be given its name.
enum class Linked { done, name_taken, unsupported };

class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path, std::uint32_t mode);
  // A file without a name in the folder `folder_fd`: nobody sees it until link_as names
  // it, so a file cut short never stands under a name. None when the file system cannot
  // make one.
  static Result<std::optional<OutputFile>> create_unnamed(int folder_fd, std::uint32_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // All of `bytes`, continuing short writes.
  Status write(std::string_view bytes);
  Status close();
  // Gives an unnamed file the name `name` (relative to `folder_fd`). A name already
  // taken, by a file or a link, is left alone.
  Result<Linked> link_as(int folder_fd, const char* name) const;
  int fd() const { return fd_; }

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Copies the content of the regular file `from` (a link there is refused) into a new or
// truncated `to`, as OutputFile::create makes it; the token is checked before every
// 64 KiB.
Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to, std::uint32_t mode,
                          const CancelToken& token);
// Copies the whole content of the open file `from` (from its start) into `to`.
Status copy_file_contents(int from, OutputFile& to, const CancelToken& token);

}  // namespace vexa::archive
