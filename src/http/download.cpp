#include "http/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "error/keyed_lock.h"
#include "fsutil/fsutil.h"
#include "fsutil/temp_folders.h"
#include "http/curl_lib.h"
#include "http/request.h"
#include "http/url.h"
#include "log/logger.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace vexa::http {

namespace {

namespace fs = std::filesystem;

// Body pieces are gathered into writes of this size.
constexpr std::size_t kWriteBuffer = 256 * 1024;

UserError io_error(int err) { return user_error_from_io(std::error_code(err, std::system_category())); }

UserError resume_refused() {
  return user_error(ErrorCode::download_failed, "Ошибка докачки",
                    "Сервер отклонил продолжение загрузки, начнём заново.");
}

// One download per target at a time in the whole process: two operations that need the
// same file (two packs on one library or asset) take turns instead of writing one
// partial file together.
KeyedLocks& target_locks() {
  static KeyedLocks locks;
  return locks;
}

UserError corrupt(std::string message) {
  return user_error(ErrorCode::integrity, "Повреждённый файл", std::move(message));
}

// The first byte position of "bytes FIRST-LAST/TOTAL".
std::optional<std::uint64_t> content_range_start(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view v(*value);
  if (v.size() < 6 || !iequals_ascii(v.substr(0, 6), "bytes ")) return std::nullopt;
  v.remove_prefix(6);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  std::uint64_t first = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
  if (ec != std::errc() || end == v.data() + v.size() || *end != '-') return std::nullopt;
  return first;
}

// The partial file open for writing, with a write buffer. Every byte handed to it is
// reported at once; bytes that then fail to reach the file are taken back.
class PartWriter {
 public:
  // `expected`: how many bytes the body should still bring, when known; the buffer is
  // no larger than that.
  // `hasher`, when given, digests every byte handed over, in order: with a file begun
  // empty that is the file's content once everything reached it.
  PartWriter(int fd, std::uint64_t& reported, const DownloadProgress& progress, std::optional<std::uint64_t> expected,
             hash::Hasher* hasher)
      : fd_(fd),
        reported_(reported),
        progress_(progress),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(expected.value_or(kWriteBuffer), kWriteBuffer))),
        hasher_(hasher) {
    buffer_.reserve(capacity_);
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;
  ~PartWriter() {
    (void)flush();
    if (fd_ >= 0) ::close(fd_);
  }

  // False once a write failed (see error()).
  bool add(std::string_view piece) {
    if (hasher_) hasher_->update(piece);
    if (buffer_.size() + piece.size() > capacity_ && !flush()) return false;
    if (piece.size() >= capacity_) {
      report(static_cast<std::int64_t>(piece.size()));
      return write_all(piece);
    }
    buffer_.append(piece);
    report(static_cast<std::int64_t>(piece.size()));
    return true;
  }

  bool flush() {
    if (buffer_.empty()) return error_ == 0;
    const bool ok = write_all(buffer_);
    buffer_.clear();
    return ok;
  }

  // Flushes and closes; false on a write or close error. A `complete` file is about to
  // replace its target in one rename: its data starts on its way to the disk here, or
  // ext4 would write it out inside the rename, holding the lock of the folder that every
  // other download into the folder waits on.
  bool close(bool complete) {
    bool ok = flush();
    if (ok && complete && fd_ >= 0) platform::start_writeback(fd_);
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
      }
      fd_ = -1;
    }
    return ok;
  }

  int error() const { return error_; }

 private:
  void report(std::int64_t delta) {
    reported_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(reported_) + delta);
    if (progress_) progress_(delta);
  }

  bool write_all(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size() && error_ == 0) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (done < data.size()) report(-static_cast<std::int64_t>(data.size() - done));
    return error_ == 0;
  }

  int fd_;
  std::uint64_t& reported_;
  const DownloadProgress& progress_;
  std::size_t capacity_;
  hash::Hasher* hasher_;
  std::string buffer_;
  int error_ = 0;
};

// The validator an If-Range may name: a strong ETag, else Last-Modified; none when the
// answer has neither (a weak ETag cannot vouch for bytes).
std::optional<std::string> validator_of(const HttpResponse& response) {
  if (auto etag = response.header("ETag");
      etag && !etag->empty() && !etag->starts_with("W/") && is_valid_header_value(*etag)) {
    return etag;
  }
  if (auto modified = response.header("Last-Modified");
      modified && !modified->empty() && is_valid_header_value(*modified)) {
    return modified;
  }
  return std::nullopt;
}

// A validator kept beside a partial file: one short line of header text.
constexpr std::size_t kValidatorMaxBytes = 512;

// None when the file is missing, empty, longer than that, not a header value or not a
// regular file; a link at its name is refused, never followed.
std::optional<std::string> read_validator(const fs::path& path) {
  auto text = fsutil::read_file_bounded(path, kValidatorMaxBytes, {.links = fsutil::Links::refuse});
  if (!text || text->empty() || !is_valid_header_value(*text)) return std::nullopt;
  return std::move(*text);
}

class Download {
 public:
  Download(const DownloadRequest& request, const HttpClient& client, const CancelToken& token,
           const DownloadProgress& progress, Logger& logger, const Clock& clock)
      : req_(request), client_(client), token_(token), progress_(progress), logger_(logger), clock_(clock) {}

  Status run();

 private:
  // After waiting for another download of the same target: whether that one already
  // placed exactly the file asked for (its digest is known and matches).
  bool placed_meanwhile() const;

  std::uint64_t part_size() const {
    struct stat st {};
    return ::stat(part_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  // Deletes the partial file (and its validator) and takes back what this call
  // reported for it.
  void discard_part() {
    std::error_code ec;
    fs::remove(part_, ec);
    forget_validator();
    withdraw();
  }

  // The partial file now holds bytes of an answer with this validator (or none).
  void begin_part(std::optional<std::string> validator) {
    if (validator_on_disk_) forget_validator();
    validator_ = std::move(validator);
  }

  void forget_validator() {
    validator_.reset();
    if (!validator_on_disk_) return;
    std::error_code ec;
    fs::remove(validator_file_, ec);
    validator_on_disk_ = false;
  }

  // A partial file stays for the next attempt or run: its validator goes beside it.
  void keep_validator() {
    if (validator_on_disk_ || !validator_) return;
    validator_on_disk_ = static_cast<bool>(fsutil::write_file_atomic(validator_file_, *validator_));
  }

  // Opens the partial file for writing, creating its folder when that is missing.
  Result<int> open_part(int flags) {
    int fd = ::open(part_.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT && req_.target.has_parent_path()) {
      if (auto made = fsutil::ensure_dir(req_.target.parent_path()); !made) return fail(made.error());
      fd = ::open(part_.c_str(), flags, 0644);
    }
    if (fd < 0) return fail(io_error(errno));
    return fd;
  }

  // Moves the complete partial file to the target. Over an existing file, in a folder on
  // this process's list for the next start's sweep, it takes a temporary name first: a
  // complete download is no partial file any more, and replace_file swaps a temporary
  // file in place of an existing one, much faster than a rename over it. Elsewhere it is
  // renamed over the target. Should that fail, the partial file is back for the next
  // attempt.
  Status place_part() {
    const auto placed = platform::rename_no_replace(part_, req_.target);
    if (!placed) return {};
    if (placed != std::errc::file_exists || !fsutil::list_temp_folder(req_.target.parent_path()))
      return fsutil::replace_file(part_, req_.target, clock_);
    const fs::path temp = fsutil::temp_path_for(req_.target);
    if (platform::rename_no_replace(part_, temp)) return fsutil::replace_file(part_, req_.target, clock_);
    auto moved = fsutil::replace_file(temp, req_.target, clock_);
    if (!moved) (void)platform::rename_no_replace(temp, part_);
    return moved;
  }

  void withdraw() {
    if (reported_ > 0 && progress_) progress_(-static_cast<std::int64_t>(reported_));
    reported_ = 0;
  }

  // The size of the partial file once the attempt's body ended, or the attempt's error.
  Result<std::uint64_t> fetch(const std::string& url, std::uint64_t existing);
  UserError give_up(const UserError& last) const;

  const DownloadRequest& req_;
  const HttpClient& client_;
  const CancelToken& token_;
  const DownloadProgress& progress_;
  Logger& logger_;
  const Clock& clock_;

  fs::path part_;
  fs::path validator_file_;
  std::string name_;
  // Bytes of the current partial file that this call has reported.
  std::uint64_t reported_ = 0;
  // The validator of the answer that began the partial file, when known.
  std::optional<std::string> validator_;
  // Whether a validator file may lie beside the partial file.
  bool validator_on_disk_ = false;
  bool validator_read_ = false;
  // The digest of the partial file when this attempt wrote all of it, from its first
  // byte, and it is complete: verification then need not read it back.
  std::optional<std::string> written_digest_;
};

Status Download::run() {
  if (req_.mirrors.empty()) {
    return fail(ErrorCode::download_failed, "Нет ссылки для загрузки",
                fmt::format("Файл {} не имеет адреса загрузки.", req_.target.string()));
  }
  auto held = target_locks().lock(fs::absolute(req_.target).lexically_normal().string(), token_);
  if (!held) return fail(held.error());
  if (held->waited() && placed_meanwhile()) return {};
  // The folder is made when the partial file is first opened (open_part): a download
  // into a folder that exists costs no extra look-up.
  part_ = req_.target;
  part_ += ".part";
  validator_file_ = req_.target;
  validator_file_ += ".part.validator";
  name_ = req_.target.has_filename() ? req_.target.filename().string() : "file";
  const std::uint32_t attempts = std::max<std::uint32_t>(1, req_.attempts);
  std::optional<UserError> last;

  for (std::uint32_t k = 1; k <= attempts; ++k) {
    if (auto ok = token_.check_cancelled(); !ok) return ok;
    const std::string& url = req_.mirrors[(k - 1) % req_.mirrors.size()];

    std::uint64_t existing = part_size();
    if (existing > 0 && !validator_read_) {
      // A partial file left by an earlier run: its validator, if one was kept.
      validator_read_ = true;
      validator_ = read_validator(validator_file_);
      validator_on_disk_ = true;  // possibly, even when unreadable
    }
    bool complete = false;
    if (req_.expected_size) {
      if (existing > *req_.expected_size) {
        discard_part();
        existing = 0;
      } else if (existing == *req_.expected_size && existing > 0) {
        complete = true;
      }
    } else if (existing > 0) {
      discard_part();  // without a size a download never resumes
      existing = 0;
    }
    if (!complete && existing > 0 && !validator_ && !req_.expected_digest) {
      // Bytes of unknown origin: only a digest could tell a splice from the real file.
      discard_part();
      existing = 0;
    }

    std::uint64_t size = existing;
    written_digest_.reset();
    if (!complete) {
      auto fetched = fetch(url, existing);
      if (!fetched) {
        const UserError& error = fetched.error();
        if (error.code == ErrorCode::cancelled || token_.is_cancelled()) return fail(cancelled_error());
        last = error;
        if (error.code == ErrorCode::manifest_invalid || k == attempts) break;
        const auto pause = std::chrono::milliseconds(500LL << std::min<std::uint32_t>(k - 1, 4));
        logger_.log_warn("http", fmt::format("Повтор загрузки {} через {} мс ({}/{}): {}", name_, pause.count(), k,
                                             attempts, error.text()));
        if (clock_.sleep_for(token_, pause)) return fail(cancelled_error());
        continue;
      }
      size = *fetched;
    }

    if (req_.expected_size && size != *req_.expected_size) {
      discard_part();
      last = corrupt(fmt::format("Размер {} не совпал: {} вместо {}.", url, size, *req_.expected_size));
      continue;
    }
    if (req_.expected_digest) {
      auto digest = written_digest_ ? Result<std::string>(*written_digest_)
                                    : hash::hash_file(part_, req_.expected_digest->kind, token_);
      if (!digest) return fail(digest.error());
      if (!iequals_ascii(*digest, req_.expected_digest->hex)) {
        discard_part();
        last = with_hint(corrupt(fmt::format("Контрольная сумма файла {} не совпала с манифестом.", name_)),
                         "Файл будет скачан заново. Если ошибка повторяется — пересоберите манифест.");
        continue;
      }
    }
    if (auto moved = place_part(); !moved) return moved;
    forget_validator();
    return {};
  }
  return fail(give_up(*last));
}

bool Download::placed_meanwhile() const {
  if (!req_.expected_digest) return false;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(req_.target, ec))) return false;
  const auto size = fs::file_size(req_.target, ec);
  if (ec || (req_.expected_size && size != *req_.expected_size)) return false;
  auto digest = hash::hash_file(req_.target, req_.expected_digest->kind, token_);
  return digest && iequals_ascii(*digest, req_.expected_digest->hex);
}

Result<std::uint64_t> Download::fetch(const std::string& url, std::uint64_t existing) {
  HeaderList extra;
  if (existing > 0) {
    extra.emplace_back("Range", fmt::format("bytes={}-", existing));
    if (validator_) extra.emplace_back("If-Range", *validator_);
  }
  std::optional<std::uint64_t> body_size;
  if (req_.expected_size) body_size = *req_.expected_size - existing;
  auto response = http_get(client_, url, req_.policy, extra, kDownloadTimeout, token_,
                           TransferOptions{.stall_limit = req_.stall_limit, .expected_body = body_size});
  if (!response) return fail(response.error());

  const long status = response->status();
  if (status == 416) {
    discard_part();
    return fail(resume_refused());
  }
  if (status < 200 || status > 299) return fail(status_error(status, url));

  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (status == 206 && existing > 0) {
    // Appending is only sound when the answer continues exactly where the file ends.
    if (content_range_start(response->header("Content-Range")) != existing) {
      discard_part();
      return fail(resume_refused());
    }
    flags |= O_APPEND;
  } else {
    // The whole file (a fresh start, or a server that answered a resume with all of it).
    withdraw();
    flags |= O_TRUNC;
    existing = 0;
    body_size = req_.expected_size;
    begin_part(validator_of(*response));
  }
  auto fd = open_part(flags);
  if (!fd) return fail(fd.error());
  // A file begun empty is digested as it is written; an appended one is read back.
  std::optional<hash::Hasher> hasher;
  if (existing == 0 && req_.expected_digest) hasher.emplace(req_.expected_digest->kind);
  PartWriter writer(*fd, reported_, progress_, body_size, hasher ? &*hasher : nullptr);

  std::uint64_t total = existing;
  bool oversize = false;
  auto end = response->read_body(
      [&](std::string_view piece) {
        if (req_.expected_size && total + piece.size() > *req_.expected_size) {
          oversize = true;
          return false;
        }
        if (!writer.add(piece)) return false;
        total += piece.size();
        return true;
      },
      token_);
  // What arrived stays in the partial file whatever ended the body.
  const bool body_complete = !oversize && end && *end == HttpResponse::BodyEnd::complete;
  const bool closed = writer.close(body_complete);
  const bool whole = closed && body_complete;
  if (!whole && total > 0) keep_validator();
  if (!closed) return fail(io_error(writer.error()));
  if (oversize) return fail(corrupt("Сервер прислал больше данных, чем указано в манифесте."));
  if (!end) {
    if (end.error().kind == TransportFailure::Kind::cancelled) return fail(cancelled_error());
    return fail(transport_error(end.error(), url));
  }
  if (whole && hasher) written_digest_ = hasher->finish_hex();
  return total;
}

UserError Download::give_up(const UserError& last) const {
  if (last.code == ErrorCode::manifest_invalid || last.code == ErrorCode::integrity) return last;
  return with_hint(
      user_error(ErrorCode::download_failed, "Не удалось скачать файл", fmt::format("{}: {}", name_, last.message)),
      "Скачанные части сохранены — нажмите «Повторить», загрузка продолжится.");
}

}  // namespace

Status download_file(const DownloadRequest& request, const HttpClient& client, const CancelToken& token,
                     const DownloadProgress& progress, Logger& logger, const Clock& clock) {
  // A missing library is no failed attempt: nothing would change by the next one.
  if (const auto& loaded = curl::load(); !loaded) return fail(loaded.error());
  return Download(request, client, token, progress, logger, clock).run();
}

}  // namespace vexa::http
