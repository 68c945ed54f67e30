// A writer killed at any moment between its temporary write and the rename must leave
// the previous complete document in place, never a truncated or missing one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "fsutil/fsutil.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

using json = nlohmann::ordered_json;

constexpr int kItems = 40000;  // about 1 MB of JSON, so a kill often lands mid-write

json document() {
  json doc = json::object();
  doc["generation"] = 0;
  json items = json::array();
  for (int i = 0; i < kItems; ++i) items.push_back("item-" + std::to_string(i));
  doc["items"] = std::move(items);
  doc["end"] = "complete";
  return doc;
}

// The document is built once, so the loop spends its time in the write itself.
[[noreturn]] void writer_loop(const fs::path& target, int progress_fd, int first_generation) {
  json doc = document();
  for (int g = first_generation;; ++g) {
    doc["generation"] = g;
    if (!write_json_atomic(target, doc)) _exit(3);
    char byte = 1;
    if (::write(progress_fd, &byte, 1) != 1) _exit(4);
  }
}

bool is_complete(const json& doc) {
  if (!doc.is_object() || !doc.contains("generation") || doc.value("end", "") != "complete")
    return false;
  const auto& items = doc["items"];
  return items.size() == static_cast<std::size_t>(kItems) &&
         items.back() == "item-" + std::to_string(kItems - 1);
}

TEST(AtomicWriteCrash, KilledWriterNeverLeavesATruncatedFile) {
  test::TempDir tmp;
  const auto target = tmp / "state.json";
  int killed_mid_write = 0;
  int last_generation = -1;
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      writer_loop(target, fds[1], round * 1000);
    }
    ::close(fds[1]);
    // Let the writer finish a varying number of documents, then kill it somewhere in
    // the next one: serialising, writing, flushing or renaming.
    char byte;
    for (int done = 0; done < 1 + round % 3; ++done) ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);

    for (const auto& e : fs::directory_iterator(tmp.path())) {
      if (e.path() != target) {
        ++killed_mid_write;
        fs::remove(e.path());
      }
    }
    auto read = read_file_if_present(target);
    ASSERT_TRUE(read && *read) << "target missing after round " << round;
    json doc = json::parse(**read, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "truncated JSON after round " << round;
    ASSERT_TRUE(is_complete(doc)) << "incomplete document after round " << round;
    const int generation = doc["generation"].get<int>();
    EXPECT_GT(generation, last_generation);
    last_generation = generation;
  }
  RecordProperty("killed_mid_write", killed_mid_write);
  // Some kill must have landed after the temporary file was created, or the test
  // proved nothing (about a third of them do).
  EXPECT_GT(killed_mid_write, 0);
}

}  // namespace
}  // namespace vexa::fsutil
