#pragma once
// Reading zip (and jar) files and gzip-compressed tar files, entry by entry, always
// from a file on disk (zip entries read from a stream would hide their links and sizes).
// Every entry counts against limits on the number of entries, on one entry's bytes and
// on all bytes unpacked, so that a hostile archive cannot fill the disk or the memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_out.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "hash/digest.h"
#include "platform/os_error.h"

namespace vexa::archive {

namespace fs = std::filesystem;

enum class Format { zip, tar_gz };

struct Limits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_entry_bytes = 2ull << 30;
  std::uint64_t max_total_bytes = 8ull << 30;
};

enum class EntryType { file, folder, symlink, hardlink, other };

struct Entry {
  std::string name;  // as stored (UTF-8 where the archive says so)
  EntryType type = EntryType::file;
  std::optional<std::uint64_t> size;  // as the archive announces it, when it does
  std::uint32_t mode = 0;             // permission bits as stored; 0 when none
  std::string link_target;            // of a link: the symbolic link's text, or the hard link's entry name

  bool executable() const { return (mode & 0111) != 0; }
};

// How a caller words the reader's own failures. Messages may name {path} (the archive
// file) and {text} (the reader's or the system's text).
struct Wording {
  std::string title;
  std::string message = "{text}";
};
struct ReaderErrors {
  ErrorCode code = ErrorCode::integrity;
  std::optional<Wording> open;               // the file cannot be opened; none: as user_error_from_io maps it
  Wording unreadable{"Повреждённый архив"};  // not an archive of the format, a damaged stream
  Wording entry{"Ошибка чтения архива"};     // an entry's header or data cannot be read
};

// The errors of the limits.
UserError too_many_entries_error(std::uint64_t limit);
UserError entry_too_large_error(std::string_view name, std::uint64_t limit);
UserError archive_too_large_error(std::uint64_t limit);

struct CopiedData {
  std::uint64_t bytes = 0;  // written to the file
  std::string digest_hex;   // of those bytes; empty without a digest
  bool exceeded = false;    // more than the allowed bytes came; the copy stopped there
};

class Reader {
 public:
  static Result<Reader> open(const fs::path& archive, Format format, const ReaderErrors& errors = {},
                             const Limits& limits = {});

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The next entry's header, or none after the last one. An entry announced larger than
  // the limit is refused here, before any of it is read.
  Result<std::optional<Entry>> next(const CancelToken& token);

  // The current entry's data in pieces of up to 64 KiB; the token is checked before
  // each. The sink's failure ends the read with it. Unread data is skipped by next().
  Status read_data(const std::function<Status(std::string_view)>& sink, const CancelToken& token);
  // The whole data of the current entry; more than `max_bytes` is refused.
  Result<std::string> read_all(std::uint64_t max_bytes, const CancelToken& token);
  // Streams the current entry into a new or truncated file (a link at that place is
  // refused, never followed) with the given permission bits, computing a digest on the
  // way when asked. With `max_bytes` the copy stops as soon as more arrive, and says so.
  Result<CopiedData> copy_to_file(const fs::path& file, std::uint32_t mode, std::optional<hash::Algorithm> digest,
                                  std::optional<std::uint64_t> max_bytes, const CancelToken& token);
  // The same into a file the caller made and still owns (it is not closed here).
  Result<CopiedData> copy_to(OutputFile& out, std::optional<hash::Algorithm> digest,
                             std::optional<std::uint64_t> max_bytes, const CancelToken& token);

  const fs::path& path() const;
  Format format() const;
  // Bytes of entry data read so far, the gaps of sparse entries included.
  std::uint64_t bytes_unpacked() const;

 private:
  struct Impl;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Every entry's header, in archive order, with nothing extracted.
Result<std::vector<Entry>> list_entries(const fs::path& archive, Format format, const CancelToken& token,
                                        const ReaderErrors& errors = {}, const Limits& limits = {});

// The data of the first entry stored under exactly `name`, or none when there is none;
// an entry larger than `max_bytes` is refused.
Result<std::optional<std::string>> read_entry(const fs::path& archive, Format format, std::string_view name,
                                              std::uint64_t max_bytes, const CancelToken& token,
                                              const ReaderErrors& errors = {});

}  // namespace vexa::archive
