#pragma once
// For tests of a library that the launcher cannot open. They run in a process of their
// own (EXPECT_EXIT), since an opened library stays opened and a missing one missing:
// checks whose failures reach the parent, and the lines the launcher reports for its log.
#include <cstdio>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "platform/shared_library.h"

namespace vexa::test {

// An error as one line with its code and hint, for a failed check's message.
inline std::string describe(const UserError& e) {
  return std::string(error_code_text(e.code)) + " | " + e.title + " | " + e.message + " | " + e.hint.value_or("-");
}

// Checks made in a test's child process, where gtest's own assertions do not reach the
// parent: each failed check is written to standard error, which EXPECT_EXIT shows, and
// status() is the exit code to end with.
class ChildChecks {
 public:
  void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
    failed_ = true;
  }
  // `what` failed with exactly `want`.
  template <class T>
  void expect_error(const std::expected<T, UserError>& got, const UserError& want, const std::string& what) {
    expect(!got && got.error() == want, what + ": " + (got ? "succeeded" : describe(got.error())));
  }
  int status() const { return failed_ ? 1 : 0; }

 private:
  bool failed_ = false;
};

// The lines reported for the log about libraries that could not be opened, while it
// lives.
class LibraryReports {
 public:
  LibraryReports() {
    platform::set_library_report([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LibraryReports() { platform::set_library_report(nullptr); }
  LibraryReports(const LibraryReports&) = delete;
  LibraryReports& operator=(const LibraryReports&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // One line was reported, naming `file` with the loader's own words (which the
  // player's texts leave out).
  void expect_named_once(ChildChecks& check, std::string_view file) const {
    const auto seen = lines();
    check.expect(seen.size() == 1 && seen[0].find(file) != std::string::npos &&
                     seen[0].find("cannot open shared object file") != std::string::npos,
                 "the log: " + (seen.empty() ? std::string("nothing") : seen[0]) + " (" + std::to_string(seen.size()) +
                     " lines)");
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vexa::test
