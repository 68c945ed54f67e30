// A writer killed at any moment between its temporary write and the rename must leave
// the previous complete document in place, never a truncated or missing one.
#include <fcntl.h>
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

constexpr int kItems = 10000;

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
  if (!doc.is_object() || !doc.contains("generation") || doc.value("end", "") != "complete") return false;
  const auto& items = doc["items"];
  return items.size() == static_cast<std::size_t>(kItems) && items.back() == "item-" + std::to_string(kItems - 1);
}

bool has_temporary_file(const fs::path& dir, const fs::path& target) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path() != target) return true;
  return false;
}

// Reads what progress bytes have arrived without waiting; the count of finished writes.
int drain(int fd) {
  char buf[64];
  int n = 0;
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) n += static_cast<int>(r);
  return n;
}

TEST(AtomicWriteCrash, KilledWriterNeverLeavesATruncatedFile) {
  test::TempDir tmp;
  const auto target = tmp / "state.json";
  int killed_mid_write = 0;
  int last_generation = -1;
  constexpr int kRounds = 20;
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
    char byte;
    ASSERT_EQ(::read(fds[0], &byte, 1), 1);  // one complete document exists
    if (round % 2 == 0) {
      // Kill as soon as a temporary file shows: between its creation and the rename.
      ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
      for (int done = 0; done < 100 && !has_temporary_file(tmp.path(), target);) done += drain(fds[0]);
    } else {
      // Kill at some other moment: serialising, writing, flushing or renaming.
      std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
    }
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
    auto read = read_file_if_present(target, kMaxStoreFileBytes);
    ASSERT_TRUE(read && *read) << "target missing after round " << round;
    json doc = json::parse(**read, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "truncated JSON after round " << round;
    ASSERT_TRUE(is_complete(doc)) << "incomplete document after round " << round;
    const int generation = doc["generation"].get<int>();
    EXPECT_GT(generation, last_generation);
    last_generation = generation;
  }
  // Kills must have landed after a temporary file was created, or the test proved
  // nothing.
  EXPECT_GT(killed_mid_write, 0);
}

}  // namespace
}  // namespace vexa::fsutil
