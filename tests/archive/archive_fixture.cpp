/*
 * Builds test archives by writing every job into one JSON spec file beside the first output and
 * running make_archive.py once with python3, so a whole batch costs one interpreter start.
 * make_archive and make_both are one-format and two-format shortcuts over make_archives, and tree
 * lists an extracted folder as sorted relative paths for comparison.
 */
#include "archive_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/files.h"
#include "support/stand_in.h"

namespace vexa::test {

void make_archives(const std::vector<ArchiveJob>& jobs) {
  nlohmann::json spec = nlohmann::json::array();
  for (const auto& job : jobs) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& i : job.items) {
      nlohmann::json e = {{"name", i.name},     {"type", i.type},      {"data", i.data},       {"repeat", i.repeat},
                          {"target", i.target}, {"unix", i.unix_mode}, {"deflate", i.deflate}, {"random", i.random}};
      // mode and claim are written only when set, so the script sees them as absent otherwise.
      if (i.mode) e["mode"] = *i.mode;
      if (i.claim) e["claim"] = *i.claim;
      entries.push_back(e);
    }
    spec.push_back({{"out", job.out.string()},
                    {"format", job.format == archive::Format::zip ? "zip" : "tar.gz"},
                    {"entries", entries}});
  }
  // The system's interpreter starts fastest; a version manager's wrapper on PATH takes
  // most of a second each time.
  static const auto python =
      ::access("/usr/bin/python3", X_OK) == 0 ? std::filesystem::path("/usr/bin/python3") : find_on_path("python3");
  // jobs.front() below needs at least one job, so an empty batch aborts as a missing interpreter
  // does.
  if (!python || jobs.empty()) std::abort();
  // The spec file is named after the first output, so jobs in different folders do not share one.
  const auto spec_file = jobs.front().out.string() + ".jobs.json";
  write_file(spec_file, spec.dump());
  platform::ProcessSpec run;
  run.program = *python;
  run.args = {std::string(VEXA_ARCHIVE_TESTS_DIR) + "/make_archive.py", spec_file};
  auto done = platform::run_process(run, std::chrono::seconds(60), CancelToken(), 1 << 16);
  // The spec file is removed before the result is checked, so it is removed on failure too.
  std::filesystem::remove(spec_file);
  if (!done || !done->status.success()) {
    // On a failed run the process's error output is shown; when it could not start, the launch
    // error is shown.
    ADD_FAILURE() << "make_archive failed: " << (done ? done->err : done.error().text());
    std::abort();
  }
}

std::filesystem::path make_archive(const std::filesystem::path& out, archive::Format format,
                                   const std::vector<Item>& items) {
  make_archives({{out, format, items}});
  return out;
}

std::map<archive::Format, std::filesystem::path> make_both(const std::filesystem::path& dir, const std::string& stem,
                                                           const std::vector<Item>& items) {
  std::map<archive::Format, std::filesystem::path> both = {{archive::Format::zip, dir / (stem + ".zip")},
                                                           {archive::Format::tar_gz, dir / (stem + ".tar.gz")}};
  // Both formats are written in a single make_archives call, and so in one interpreter run.
  make_archives({{both[archive::Format::zip], archive::Format::zip, items},
                 {both[archive::Format::tar_gz], archive::Format::tar_gz, items}});
  return both;
}

std::vector<std::string> tree(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Iteration stops at the first filesystem error, returning what was listed so far.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    out.push_back(std::filesystem::relative(it->path(), dir).generic_string());
  // The list is sorted so that comparisons do not depend on directory order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vexa::test
