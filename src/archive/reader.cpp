/*
 * Opens a zip or gzip-compressed tar file itself and hands libarchive the descriptor, then yields
 * entry headers one at a time and streams the current entry's data to a sink, to memory or to a
 * file. Impl carries the entry and byte counters across all entries, so every limit covers the
 * whole archive and not one call. Calls go in order: open, then next for each header, then at most
 * one data read for that entry before the next header. list_entries and read_entry are single-pass
 * loops built on that order.
 */
#include "archive/reader.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "archive/archive_lib.h"
#include "archive/file_out.h"
#include "platform/os_error.h"

namespace vexa::archive {

namespace {

// Block size handed to libarchive for its reads from the descriptor.
constexpr std::size_t kReadBlock = 128 * 1024;
// Largest piece handed to a sink, and the size of the zero buffer that fills sparse gaps.
constexpr std::size_t kPiece = 64 * 1024;

// libarchive turns stored names into the calling thread's character set: under the "C"
// locale, names the archive marks as UTF-8 would not convert at all. Its calls run under
// a UTF-8 locale of this thread alone, whatever the process's locale is.
class Utf8Names {
 public:
  // The locale is made once per process and reused; when it cannot be made, previous_ stays null
  // and the thread's locale is left as it was.
  Utf8Names() {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8) previous_ = ::uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_) ::uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = nullptr;
};

// Used when there is no handle, or libarchive gives no text or an empty one.
std::string error_text(::archive* a) {
  const char* text = a ? lib::fn().error_string(a) : nullptr;
  return text && *text ? text : "неизвестная ошибка чтения архива";
}

// The message comes from the caller's Wording, so it is formatted at run time with both named
// arguments on offer.
UserError worded(ErrorCode code, const Wording& w, const fs::path& path, std::string_view text) {
  return user_error(code, w.title,
                    fmt::format(fmt::runtime(w.message), fmt::arg("path", path.string()), fmt::arg("text", text)));
}

// The hard-link name is tested before the file type, so an entry that names a link target is a
// hardlink whatever type it also reports.
EntryType type_of(const lib::Functions& f, ::archive_entry* e) {
  if (f.entry_hardlink(e) != nullptr) return EntryType::hardlink;
  switch (f.entry_filetype(e)) {
    case AE_IFREG:
      return EntryType::file;
    case AE_IFDIR:
      return EntryType::folder;
    case AE_IFLNK:
      return EntryType::symlink;
    default:
      return EntryType::other;
  }
}

}  // namespace

// All three limit errors use the integrity code; next() and read_data() both raise them.
UserError too_many_entries_error(std::uint64_t limit) {
  return user_error(ErrorCode::integrity, "Слишком большой архив",
                    fmt::format("Архив содержит больше {} записей.", limit));
}

UserError entry_too_large_error(std::string_view name, std::uint64_t limit) {
  return user_error(ErrorCode::integrity, "Слишком большой архив",
                    fmt::format("Запись «{}» больше {} байт.", name, limit));
}

UserError archive_too_large_error(std::uint64_t limit) {
  return user_error(ErrorCode::integrity, "Слишком большой архив",
                    fmt::format("Распакованное содержимое архива больше {} байт.", limit));
}

// Owns the libarchive handle and the descriptor and frees both; entries and total grow over the
// whole archive.
struct Reader::Impl {
  fs::path path;
  Format format = Format::zip;
  ReaderErrors errors;
  Limits limits;
  ::archive* a = nullptr;
  int fd = -1;
  std::uint64_t entries = 0;
  // Counts bytes actually fed, sparse gaps included; next() checks announced sizes against what is
  // left of the total limit.
  std::uint64_t total = 0;
  std::string name;  // of the current entry

  ~Impl() {
    if (a) lib::fn().read_free(a);
    if (fd >= 0) ::close(fd);
  }

  // Puts libarchive's current error text into the caller's wording.
  UserError fail_with(const Wording& w) const { return worded(errors.code, w, path, error_text(a)); }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

const fs::path& Reader::path() const { return impl_->path; }
Format Reader::format() const { return impl_->format; }
std::uint64_t Reader::bytes_unpacked() const { return impl_->total; }

Result<Reader> Reader::open(const fs::path& archive, Format format, const ReaderErrors& errors, const Limits& limits) {
  if (const auto& loaded = lib::load(); !loaded) return fail(loaded.error());
  auto impl = std::make_unique<Impl>();
  impl->path = archive;
  impl->format = format;
  impl->errors = errors;
  impl->limits = limits;

  // A caller-given open wording gets the system's message; without one the errno is mapped by
  // user_error_from_io.
  auto open_failure = [&](int err) -> UserError {
    std::error_code ec(err, std::generic_category());
    if (errors.open) return worded(errors.code, *errors.open, archive, ec.message());
    return user_error_from_io(ec);
  };
  // Not blocking on a FIFO; anything but a regular file is refused before a byte is read.
  impl->fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (impl->fd < 0) return fail(open_failure(errno));
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0) return fail(open_failure(errno));
  // A directory is reported as EISDIR, any other non-regular file (FIFO, device, socket) as
  // EINVAL.
  if (!S_ISREG(st.st_mode)) return fail(open_failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  ::fcntl(impl->fd, F_SETFL, ::fcntl(impl->fd, F_GETFL) & ~O_NONBLOCK);

  // Held until open returns, so the headers read by read_open_fd are converted under UTF-8.
  Utf8Names names;
  const lib::Functions& f = lib::fn();
  impl->a = f.read_new();
  if (!impl->a) return fail(open_failure(ENOMEM));
  // zip uses the seekable reader, which works from the central directory; tar_gz registers only
  // gzip and tar, so other compressions fail to open.
  if (format == Format::zip) {
    f.read_support_format_zip_seekable(impl->a);
  } else {
    f.read_support_filter_gzip(impl->a);
    f.read_support_format_tar(impl->a);
  }
  if (f.read_open_fd(impl->a, impl->fd, kReadBlock) != ARCHIVE_OK) return fail(impl->fail_with(errors.unreadable));
  // A plain tar file passes the tar reader: demand the gzip layer that was asked for.
  if (format == Format::tar_gz && f.filter_code(impl->a, 0) != ARCHIVE_FILTER_GZIP)
    return fail(worded(errors.code, errors.unreadable, archive, "not a gzip stream"));
  return Reader(std::move(impl));
}

// The token is checked once per header; data reads check it again per piece.
Result<std::optional<Entry>> Reader::next(const CancelToken& token) {
  if (auto c = token.check_cancelled(); !c) return fail(c.error());
  auto& s = *impl_;
  Utf8Names names;
  const lib::Functions& f = lib::fn();
  ::archive_entry* e = nullptr;
  const int r = f.read_next_header(s.a, &e);
  if (r == ARCHIVE_EOF) return std::optional<Entry>{};
  // A warning here is about converting names to this process's locale; names are taken
  // in UTF-8 below.
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(s.fail_with(s.errors.entry));
  // Counted before the check: with the default 100'000, the 100'001st header fails.
  if (++s.entries > s.limits.max_entries) return fail(too_many_entries_error(s.limits.max_entries));

  Entry entry;
  // The UTF-8 name is preferred, then the raw one; an entry with neither gets an empty name.
  const char* utf8 = f.entry_pathname_utf8(e);
  const char* raw = utf8 ? utf8 : f.entry_pathname(e);
  entry.name = raw ? raw : "";
  entry.type = type_of(f, e);
  // Left empty when the size is unset or negative; such entries are only checked while their data
  // is read.
  if (f.entry_size_is_set(e) && f.entry_size(e) >= 0) entry.size = static_cast<std::uint64_t>(f.entry_size(e));
  // 07777 keeps permissions plus the setuid, setgid and sticky bits and drops the file-type bits.
  entry.mode = static_cast<std::uint32_t>(f.entry_perm(e)) & 07777;
  if (entry.type == EntryType::symlink || entry.type == EntryType::hardlink) {
    const bool hard = entry.type == EntryType::hardlink;
    const char* target_utf8 = hard ? f.entry_hardlink_utf8(e) : f.entry_symlink_utf8(e);
    const char* target = target_utf8 ? target_utf8 : hard ? f.entry_hardlink(e) : f.entry_symlink(e);
    entry.link_target = target ? target : "";
  }
  // Kept for the limit errors of the data read that follows.
  s.name = entry.name;
  if (entry.type == EntryType::file && entry.size) {
    if (*entry.size > s.limits.max_entry_bytes)
      return fail(entry_too_large_error(entry.name, s.limits.max_entry_bytes));
    // Remaining budget is max_total - min(total, max_total), which cannot underflow; e.g. limit 8
    // GiB, 7 GiB already read, an entry announcing 2 GiB exceeds the 1 GiB left and is refused.
    if (*entry.size > s.limits.max_total_bytes - std::min(s.total, s.limits.max_total_bytes))
      return fail(archive_too_large_error(s.limits.max_total_bytes));
  }
  return std::optional<Entry>(std::move(entry));
}

Status Reader::read_data(const std::function<Status(std::string_view)>& sink, const CancelToken& token) {
  auto& s = *impl_;
  static const std::array<char, kPiece> zeros{};
  // Bytes of this entry fed so far, gaps included; compared with each block's offset to find gaps.
  std::uint64_t position = 0;
  // Counts bytes against the limits before they are handed on.
  auto feed = [&](std::string_view bytes) -> Status {
    while (!bytes.empty()) {
      if (auto c = token.check_cancelled(); !c) return c;
      // A 200 KiB block goes out as 64, 64, 64 and 8 KiB pieces; each is counted and checked
      // before the sink sees it, so a piece over a limit is never delivered.
      const auto piece = bytes.substr(0, kPiece);
      position += piece.size();
      s.total += piece.size();
      if (position > s.limits.max_entry_bytes) return fail(entry_too_large_error(s.name, s.limits.max_entry_bytes));
      if (s.total > s.limits.max_total_bytes) return fail(archive_too_large_error(s.limits.max_total_bytes));
      // The sink's failure is returned unchanged and ends the read.
      if (auto r = sink(piece); !r) return r;
      bytes.remove_prefix(piece.size());
    }
    return {};
  };
  for (;;) {
    if (auto c = token.check_cancelled(); !c) return c;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // Gives one block of the entry's data and its offset within the entry.
    const int r = lib::fn().read_data_block(s.a, &block, &size, &offset);
    // End of this entry's data, not of the archive.
    if (r == ARCHIVE_EOF) return {};
    // A warning while reading data is a checksum that does not match: damaged data.
    if (r != ARCHIVE_OK) return fail(s.fail_with(s.errors.entry));
    // The gaps of a sparse entry are zeros.
    while (offset >= 0 && static_cast<std::uint64_t>(offset) > position) {
      // Fills up to the block's offset in zero pieces: position 0 and offset 150 KiB give gaps of
      // 64, 64 and 22 KiB, each counted by feed like real data.
      const auto gap = std::min<std::uint64_t>(static_cast<std::uint64_t>(offset) - position, kPiece);
      if (auto f = feed(std::string_view(zeros.data(), gap)); !f) return f;
    }
    if (auto f = feed(std::string_view(static_cast<const char*>(block), size)); !f) return f;
  }
}

// The check runs before appending: with max_bytes 1000 and 900 held, a 200-byte piece refuses the
// entry.
Result<std::string> Reader::read_all(std::uint64_t max_bytes, const CancelToken& token) {
  std::string out;
  auto r = read_data(
      [&](std::string_view piece) -> Status {
        if (out.size() + piece.size() > max_bytes) return fail(entry_too_large_error(impl_->name, max_bytes));
        out.append(piece);
        return {};
      },
      token);
  if (!r) return fail(r.error());
  return out;
}

// The file is closed only after a completed or stopped copy; on a read or write failure the error
// returns before close().
Result<CopiedData> Reader::copy_to_file(const fs::path& file, std::uint32_t mode, std::optional<hash::Algorithm> digest,
                                        std::optional<std::uint64_t> max_bytes, const CancelToken& token) {
  auto out = OutputFile::create(file, mode);
  if (!out) return fail(out.error());
  auto copied = copy_to(*out, digest, max_bytes, token);
  if (!copied) return copied;
  if (auto c = out->close(); !c) return fail(c.error());
  return copied;
}

Result<CopiedData> Reader::copy_to(OutputFile& out, std::optional<hash::Algorithm> digest,
                                   std::optional<std::uint64_t> max_bytes, const CancelToken& token) {
  std::optional<hash::Hasher> hasher;
  if (digest) hasher.emplace(*digest);
  CopiedData copied;
  auto r = read_data(
      [&](std::string_view piece) -> Status {
        // Going over max_bytes sets exceeded and fails the sink to stop the read; bytes stays at
        // what was written before that piece.
        if (max_bytes && copied.bytes + piece.size() > *max_bytes) {
          copied.exceeded = true;
          return fail(entry_too_large_error(impl_->name, *max_bytes));
        }
        if (auto w = out.write(piece); !w) return w;
        if (hasher) hasher->update(piece);
        copied.bytes += piece.size();
        return {};
      },
      token);
  // The stop from exceeded turns back into a success that carries the flag; any other failure is
  // returned.
  if (!r && !copied.exceeded) return fail(r.error());
  // No digest is given for a copy that stopped early, since it would cover only part of the entry.
  if (hasher && !copied.exceeded) copied.digest_hex = hasher->finish_hex();
  return copied;
}

// Only headers are read; reading stops at the first error, returning no partial list.
Result<std::vector<Entry>> list_entries(const fs::path& archive, Format format, const CancelToken& token,
                                        const ReaderErrors& errors, const Limits& limits) {
  auto reader = Reader::open(archive, format, errors, limits);
  if (!reader) return fail(reader.error());
  std::vector<Entry> entries;
  for (;;) {
    auto entry = reader->next(token);
    if (!entry) return fail(entry.error());
    if (!*entry) return entries;
    entries.push_back(std::move(**entry));
  }
}

Result<std::optional<std::string>> read_entry(const fs::path& archive, Format format, std::string_view name,
                                              std::uint64_t max_bytes, const CancelToken& token,
                                              const ReaderErrors& errors) {
  // Opened with the default limits.
  auto reader = Reader::open(archive, format, errors);
  if (!reader) return fail(reader.error());
  for (;;) {
    auto entry = reader->next(token);
    if (!entry) return fail(entry.error());
    if (!*entry) return std::optional<std::string>{};
    // Folders, links and other entries under the same name are passed over and the search goes on.
    if ((*entry)->name != name || (*entry)->type != EntryType::file) continue;
    auto data = reader->read_all(max_bytes, token);
    if (!data) return fail(data.error());
    return std::optional<std::string>(std::move(*data));
  }
}

}  // namespace vexa::archive
