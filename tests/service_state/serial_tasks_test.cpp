// Tasks posted from many threads run one at a time, each poster's in its order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "service_state/serial_tasks.h"

namespace vexa {
namespace {

TEST(SerialTasks, RunOneAtATimeInPostingOrder) {
  SerialTasks tasks;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  constexpr int kThreads = 4, kEach = 200;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        tasks.post([&, value = t * kEach + i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          {
            std::lock_guard lock(mutex);
            order.push_back(value);
          }
          running.fetch_sub(1);
          done.notify_all();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == kThreads * kEach; }));
  EXPECT_FALSE(overlapped);
  std::vector<int> last(kThreads, -1);
  for (int value : order) {
    EXPECT_GT(value, last[value / kEach]);
    last[value / kEach] = value;
  }
}

}  // namespace
}  // namespace vexa
