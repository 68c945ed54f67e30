#pragma once
// What a process leaves on disk for a while, written down where a later start finds it
// should that process be killed first. Each process keeps its own record in a folder of
// the data folder, a file "{pid}.{nanos}.list": its identifier and the moment it began
// the record, so that two processes that had one identifier in turn keep records of
// their own. Entries are appended, each ended by a NUL byte (an entry may hold any other
// byte). The first one, "start {ticks}", says when the process began as the system
// counts it (where the system tells), so that a start tells the writer from a later
// process given its identifier; the entries that follow are its users' (absolute paths).
// A record of an earlier version has no such entry. A start reads the records of
// processes that have ended, clears up after them and removes them; a process that ends
// normally removes its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::fsutil {

// A process, and a moment of its life as wall-clock nanoseconds since 1970.
struct ProcessStamp {
  long pid = 0;
  std::uint64_t nanos = 0;
};

// Wall-clock nanoseconds since 1970 (0 when the clock reads earlier).
std::uint64_t wall_clock_nanos();

// "{pid}.{nanos}" at the end of a text (a temporary file's name without ".tmp", a
// record's without ".list"): the stamp, and the text before the dot that precedes
// those fields, none when they are the whole text. None when the text does not end
// so. Digits past the largest count read as the largest.
struct StampedText {
  std::optional<std::string_view> stem;
  ProcessStamp stamp;
};
std::optional<StampedText> read_process_stamp(std::string_view text);

// This process's record in one folder. Its owner serialises the calls.
class ProcessRecord {
 public:
  // Keeps nothing.
  ProcessRecord() = default;
  // A record in `folder` (made, in a folder that exists, with the first entry), named
  // after this process and `since`.
  ProcessRecord(std::filesystem::path folder, std::uint64_t since);
  ProcessRecord(ProcessRecord&& other) noexcept;
  ProcessRecord& operator=(ProcessRecord&& other) noexcept;
  ProcessRecord(const ProcessRecord&) = delete;
  ProcessRecord& operator=(const ProcessRecord&) = delete;
  ~ProcessRecord();

  // Whether entries can still be added: the record keeps something, was not removed,
  // and every write to it so far landed whole.
  bool takes_entries() const { return state_ == State::taking; }
  // Appends `entry` (no NUL in it). Once in the system's hands, a kill of this process
  // keeps it. False when the record takes no entries, or when the file cannot be made
  // or the write fails or falls short: the record then takes no entry ever after, so an
  // entry cut short stays its last and joins no other.
  bool append(std::string_view entry);
  // Removes the record's file; it takes no entry afterwards.
  void remove();

 private:
  enum class State : std::uint8_t { taking, stopped };
  void close();

  std::filesystem::path file_;  // empty: keeps nothing
  std::string start_;           // the entry of this process's start, NUL-ended; empty: unknown
  int fd_ = -1;                 // open once the first entry is written
  State state_ = State::stopped;
};

// A record of a process that has ended, with its users' whole entries (one its writer cut
// short is left out).
struct EndedRecord {
  std::filesystem::path file;
  ProcessStamp keeper;
  std::vector<std::string> entries;
};

// Calls `fn` for each record in `folder` of a process that has ended: none runs with its
// identifier, or the one that does began at another moment than the record says. A
// record that cannot be read, or is larger than `max_bytes`, is removed here unread; the
// caller removes the others once it has cleared up after them. Anything else in the
// folder is left alone. Never fails.
void read_ended_records(const std::filesystem::path& folder, std::uint64_t max_bytes,
                        const std::function<void(const EndedRecord&)>& fn);

}  // namespace vexa::fsutil
