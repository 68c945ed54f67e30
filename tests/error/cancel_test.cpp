/*
 * Tests the cancel token: a fresh token passes checks and times out, and copies share one state,
 * so setting either cancels both. Setting twice does no harm, every kind of waiter and a
 * registered stop callback wake, and no wake-up is lost when setting and waiting race.
 */
#include "error/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using namespace std::chrono_literals;

TEST(CancelToken, ClearTokenChecksAndTimesOut) {
  const auto t = new_cancel_token();
  EXPECT_TRUE(t.check_cancelled().has_value());
  // wait_for returns false when the time runs out without cancellation.
  EXPECT_FALSE(t.wait_for(5ms));
  EXPECT_FALSE(t.is_cancelled());
}

TEST(CancelToken, SetTokenFailsChecksAndReturnsAtOnce) {
  const auto t = new_cancel_token();
  const CancelToken copy = t;
  copy.set_cancelled();
  copy.set_cancelled();  // harmless
  ASSERT_TRUE(t.is_cancelled());
  const auto r = t.check_cancelled();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), cancelled_error());
  EXPECT_EQ(r.error().title, "Операция отменена");
  EXPECT_EQ(r.error().message, "Операция отменена пользователем.");
  EXPECT_EQ(r.error().hint, "Нажмите кнопку ещё раз, чтобы продолжить с места остановки.");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(t.wait_for(1h));
  // Both waits return at once after setting; the one-second bound would fail if wait_for slept the
  // full hour.
  t.wait_cancelled();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(CancelToken, SettingWakesEveryWaiter) {
  const auto t = new_cancel_token();
  std::atomic<int> woken{0};
  std::atomic<int> callbacks{0};
  std::stop_callback cb(t.stop_token(), [&] { callbacks++; });
  std::vector<std::jthread> waiters;
  waiters.emplace_back([&] {
    t.wait_cancelled();
    woken++;
  });
  waiters.emplace_back([&] {
    if (t.wait_for(1h)) woken++;
  });
  waiters.emplace_back([&] {
    if (t.wait_for(1h)) woken++;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 0);
  t.set_cancelled();
  // Clearing the vector joins every jthread, so the counts are final when checked.
  waiters.clear();
  EXPECT_EQ(woken.load(), 3);
  // The stop callback runs once, although three waiters woke.
  EXPECT_EQ(callbacks.load(), 1);
}

TEST(CancelToken, NoCancellationLostUnderRace) {
  for (int i = 0; i < 200; ++i) {
    const auto t = new_cancel_token();
    // At the end of each pass the jthreads join in reverse order, setter first and then waiter.
    std::jthread waiter([&] { t.wait_cancelled(); });
    std::jthread setter([&] { t.set_cancelled(); });
  }  // a lost wake-up would hang here
  SUCCEED();
}

}  // namespace
}  // namespace vexa
