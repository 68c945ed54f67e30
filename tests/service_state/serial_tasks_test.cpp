// Tasks posted from many threads run one at a time, each poster's in its order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service_state/serial_tasks.h"

namespace vexa {
namespace {

TEST(SerialTasks, RunOneAtATimeInPostingOrder) {
  // Kept alive by the tasks themselves: the last one may still be finishing when the
  // test has seen every value.
  struct Seen {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
  };
  auto seen = std::make_shared<Seen>();
  SerialTasks tasks;
  constexpr int kThreads = 4, kEach = 200;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&tasks, seen, t] {
      for (int i = 0; i < kEach; ++i) {
        tasks.post([seen, value = t * kEach + i] {
          if (seen->running.fetch_add(1) != 0) seen->overlapped = true;
          {
            std::lock_guard lock(seen->mutex);
            seen->order.push_back(value);
          }
          seen->running.fetch_sub(1);
          seen->done.notify_all();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  std::unique_lock lock(seen->mutex);
  ASSERT_TRUE(
      seen->done.wait_for(lock, std::chrono::seconds(60), [&] { return seen->order.size() == kThreads * kEach; }));
  EXPECT_FALSE(seen->overlapped);
  std::vector<int> last(kThreads, -1);
  for (int value : seen->order) {
    EXPECT_GT(value, last[value / kEach]);
    last[value / kEach] = value;
  }
}

// A task that throws ends itself, not the queue; a drain whose thread is refused runs on
// the poster's thread, so nothing posted is lost.
TEST(SerialTasks, AFailingTaskOrARefusedThreadLosesNothing) {
  std::mutex mutex;
  std::vector<std::string> seen;
  auto note = [&](std::string text) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(text));
  };
  SerialTasks refused([](SerialTasks::Task) { return false; }, [&](std::string_view what) { note(std::string(what)); });
  const auto poster = std::this_thread::get_id();
  refused.post([&] { throw std::runtime_error("first failed"); });
  refused.post([&] { note(std::this_thread::get_id() == poster ? "second on the poster's thread" : "elsewhere"); });
  EXPECT_EQ(seen, (std::vector<std::string>{"first failed", "second on the poster's thread"}));
}

}  // namespace
}  // namespace vexa
