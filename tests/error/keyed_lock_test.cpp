#include "error/keyed_lock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>

#include "support/cancel_promptly.h"
#include "support/poll.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// Whether the thread `tid` of this process sleeps: once it has entered a wait that
// nothing ends yet, it stays asleep there. A thread merely slow to start (a busy
// machine) is not taken for one that waits.
bool sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST(KeyedLocks, OneHolderPerKeyWaitersGiveWayToCancellation) {
  KeyedLocks locks;
  CancelToken token;
  auto held = locks.lock("a", token);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->waited());
  auto other = locks.lock("b", token);  // another key does not wait
  ASSERT_TRUE(other);

  std::atomic<pid_t> waiter_tid = 0;
  auto waiter = std::async(std::launch::async, [&] {
    waiter_tid = ::gettid();
    return locks.lock("a", token);
  });
  // Released only once the waiter waits for the key, however late its thread runs.
  ASSERT_TRUE(test::poll_until([&] { return waiter_tid != 0 && sleeping(waiter_tid); }));
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  { auto released = std::move(*held); }
  auto second = waiter.get();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->waited());

  CancelToken cancel;
  auto stuck = std::async(std::launch::async, [&] { return locks.lock("a", cancel); });
  EXPECT_EQ(stuck.wait_for(50ms), std::future_status::timeout);
  auto result = test::cancel_promptly(cancel, stuck);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_FALSE(locks.lock("c", cancel)) << "a token set before the call";
}

}  // namespace
}  // namespace vexa
