#include "fsutil/process_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/file_io.h"

namespace vexa::fsutil {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".list";

// A process identifier is at most 9 digits here (the system's own limit is 2^22).
constexpr std::size_t kMaxPidDigits = 9;

std::optional<ProcessStamp> keeper_of(std::string_view name) {
  if (!name.ends_with(kRecordSuffix)) return std::nullopt;
  name.remove_suffix(kRecordSuffix.size());
  auto read = read_process_stamp(name);
  if (!read || read->stem) return std::nullopt;
  return read->stamp;
}

// The first entry of a record: when its writer began, in the system's clock ticks since
// boot. Never an absolute path, so an earlier version takes it for a folder outside its
// own and passes over it.
constexpr std::string_view kStartEntry = "start ";
// The entry with the largest count and its NUL.
constexpr std::uint64_t kMaxStartEntryBytes = kStartEntry.size() + 20 + 1;

std::string start_entry_of_this_process() {
  const auto start = platform::process_start(platform::process_id());
  if (!start) return {};
  std::string entry = fmt::format("{}{}", kStartEntry, start->ticks);
  entry.push_back('\0');
  return entry;
}

// The writer's start at the head of a record's text, with the size of its entry; none in
// a record of an earlier version, or one whose first entry was cut short.
struct RecordedStart {
  std::uint64_t ticks = 0;
  std::size_t entry_bytes = 0;
};
std::optional<RecordedStart> recorded_start(std::string_view text) {
  const auto end = text.find('\0');
  if (end == std::string_view::npos || !text.starts_with(kStartEntry)) return std::nullopt;
  const std::string_view digits = text.substr(kStartEntry.size(), end - kStartEntry.size());
  RecordedStart out{.ticks = 0, .entry_bytes = end + 1};
  if (!paths::all_digits(digits) ||
      std::from_chars(digits.data(), digits.data() + digits.size(), out.ticks).ec != std::errc())
    return std::nullopt;
  return out;
}

// Whether the record's writer still runs: a process has its identifier, and began when
// the record says its writer did (a record that does not say is taken at its identifier's
// word, as an earlier version's).
bool writer_runs(const fs::path& record, long pid) {
  if (!platform::process_exists(pid)) return false;
  const auto head = platform::read_regular_file(
      record, kMaxStartEntryBytes, {.oversize = platform::Oversize::read_prefix, .links = platform::Links::refuse});
  const auto recorded = head ? recorded_start(*head) : std::nullopt;
  const auto running = platform::process_start(pid);
  return !recorded || !running || running->ticks == recorded->ticks;
}

}  // namespace

std::uint64_t wall_clock_nanos() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

std::optional<StampedText> read_process_stamp(std::string_view text) {
  const auto nanos_dot = text.rfind('.');
  if (nanos_dot == std::string_view::npos) return std::nullopt;
  const std::string_view nanos = text.substr(nanos_dot + 1);
  text = text.substr(0, nanos_dot);
  const auto pid_dot = text.rfind('.');
  const std::string_view pid = pid_dot == std::string_view::npos ? text : text.substr(pid_dot + 1);
  if (!paths::all_digits(nanos) || !paths::all_digits(pid) || pid.size() > kMaxPidDigits) return std::nullopt;
  StampedText out;
  if (pid_dot != std::string_view::npos) out.stem = text.substr(0, pid_dot);
  std::from_chars(pid.data(), pid.data() + pid.size(), out.stamp.pid);
  if (std::from_chars(nanos.data(), nanos.data() + nanos.size(), out.stamp.nanos).ec != std::errc())
    out.stamp.nanos = std::numeric_limits<std::uint64_t>::max();
  return out;
}

ProcessRecord::ProcessRecord(fs::path folder, std::uint64_t since)
    : file_(std::move(folder) / fmt::format("{}.{}{}", platform::process_id(), since, kRecordSuffix)),
      start_(start_entry_of_this_process()),
      state_(State::taking) {}

ProcessRecord::ProcessRecord(ProcessRecord&& other) noexcept
    : file_(std::move(other.file_)),
      start_(std::move(other.start_)),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::stopped)) {}

ProcessRecord& ProcessRecord::operator=(ProcessRecord&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::move(other.file_);
    start_ = std::move(other.start_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, State::stopped);
  }
  return *this;
}

ProcessRecord::~ProcessRecord() { close(); }

void ProcessRecord::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ProcessRecord::append(std::string_view entry) {
  if (state_ != State::taking) return false;
  std::string line;
  if (fd_ < 0) {
    // The folder of records only: a data folder that is gone is not made again.
    std::error_code ignored;
    fs::create_directory(file_.parent_path(), ignored);
    do {
      fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd_ < 0 && errno == EINTR);
    line = start_;
  }
  line.append(entry);
  line.push_back('\0');
  if (fd_ < 0 || platform::write_all(fd_, line)) {
    state_ = State::stopped;
    close();
    return false;
  }
  return true;
}

void ProcessRecord::remove() {
  state_ = State::stopped;
  close();
  if (file_.empty()) return;
  std::error_code ignored;
  fs::remove(file_, ignored);
}

void read_ended_records(const fs::path& folder, std::uint64_t max_bytes,
                        const std::function<void(const EndedRecord&)>& fn) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto keeper = keeper_of(it->path().filename().native());
    std::error_code type_ec;
    if (!keeper || it->is_directory(type_ec) || writer_runs(it->path(), keeper->pid)) continue;
    auto text = platform::read_regular_file(it->path(), max_bytes, {.links = platform::Links::refuse});
    if (!text) {
      // Kept, it would be tried again at every start, and never be of use.
      fs::remove(it->path(), type_ec);
      continue;
    }
    EndedRecord record{.file = it->path(), .keeper = *keeper, .entries = {}};
    std::string_view rest = *text;
    if (const auto start = recorded_start(rest)) rest.remove_prefix(start->entry_bytes);
    for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
      if (end > 0) record.entries.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    fn(record);
  }
}

}  // namespace vexa::fsutil
