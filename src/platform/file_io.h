#pragma once
// Whole-file reads and writes on this host's file system, with the guarantees the
// atomic file helpers build on: complete writes and data flushed to the device.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vexa::platform {

// Permission bits of files the launcher creates; owner_only for files that hold secrets.
enum class FileAccess { shared, owner_only };

// Creates or truncates `path`, writes all of `bytes` (short and interrupted writes are
// continued) and flushes the data to the storage device before closing.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::shared);

// Copies the content and permission bits of `from` into a new or truncated `to`, flushed
// to the device.
std::error_code copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` within one file system unless something already exists at
// `to` (a link counts), in one step: std::errc::file_exists then, and nothing moves.
// The entry itself is moved; a link is renamed as a link.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the file `from` in place of the file `to`: the two names are swapped in
// one step (the name `to` names a whole file at every moment), then the old entry, now
// at `from`, is removed (should it refuse to go, it stays there, and the replacement
// still stands). The new file's data starts on its way to the device first, as a rename
// over a file would start it. An error, with nothing changed, where `from` is not a
// file, `to` is not a file (a link, too, is left to a rename), or the system cannot swap names.
std::error_code replace_by_exchange(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether files can be made, renamed and removed in `folder` now: a probe file is made,
// renamed and removed there. The system's error when any step is refused.
std::error_code probe_writable_folder(const std::filesystem::path& folder);

// Writes all of `bytes` to the open file `fd`, resuming after interruptions.
std::error_code write_all(int fd, std::string_view bytes);

// Appends `bytes` in one go to `path`, creating it when missing.
std::error_code append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Why a whole-file read gave nothing: a system error, or a refusal before reading.
struct ReadFailure {
  enum class Kind { io, not_regular, too_large, link };
  Kind kind = Kind::io;
  std::error_code error;  // for io
};

// What a read does with a file longer than its limit: refuses it, or reads its first
// bytes up to the limit (for files of any size of which the start is enough).
enum class Oversize { refuse, read_prefix };
// What a read does with a symbolic link at the path itself: follows it, or refuses it
// (the open itself refuses, so no link can be put in between a check and the read).
enum class Links { follow, refuse };

struct ReadMode {
  Oversize oversize = Oversize::refuse;
  Links links = Links::follow;
};

// The whole content of a regular file of at most `max_bytes` bytes. The file is opened
// without blocking and checked through its own handle, so a FIFO, a device or a link
// to one is refused at once and never read; a file that grows past the limit while it
// is read is refused too. `mode` may instead take the start of a longer file, and
// refuse a link at the path.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                          ReadMode mode = {});

// A file's bytes held in memory of their own, given back when the object goes.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const { return {static_cast<const char*>(base_), size_}; }
  std::size_t size() const { return size_; }

  // For the reader: `n` bytes, those so far kept; false when the system has no memory
  // to give.
  bool resize(std::size_t n);
  char* data() { return static_cast<char*>(base_); }

 private:
  void* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The same read as read_regular_file, for files that may run to megabytes, read once and
// let go (an instance's manifest and state): the bytes of a file of a megabyte or more
// land in huge pages where the system gives them, so it costs a few page faults instead
// of one per 4 KiB of it.
std::expected<FileBytes, ReadFailure> read_regular_file_bytes(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes, ReadMode mode = {});

// Starts writing the data of the file open as `fd` to its device, without waiting for
// it (where the system has no such call, nothing happens).
void start_writeback(int fd);

// This process's identifier.
long process_id();
// True while a process with this identifier exists, whoever owns it.
bool process_exists(long pid);

// When the process with this identifier began. `ticks`, the system's count of clock
// ticks since boot, stays the same while that process runs, and a later process given
// the same identifier has another. `wall_nanos` is that moment on the wall clock as it
// reads now (nanoseconds since 1970, 0 when earlier), never later than the true start
// but for the clock being set forward since. None when no such process runs, or the
// system does not tell.
struct ProcessStart {
  std::uint64_t ticks = 0;
  std::uint64_t wall_nanos = 0;
};
std::optional<ProcessStart> process_start(long pid);

}  // namespace vexa::platform
