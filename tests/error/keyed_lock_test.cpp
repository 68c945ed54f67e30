#include "error/keyed_lock.h"

#include <gtest/gtest.h>

#include <future>

#include "support/cancel_promptly.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

TEST(KeyedLocks, OneHolderPerKeyWaitersGiveWayToCancellation) {
  KeyedLocks locks;
  CancelToken token;
  auto held = locks.lock("a", token);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->waited());
  auto other = locks.lock("b", token);  // another key does not wait
  ASSERT_TRUE(other);

  auto waiter = std::async(std::launch::async, [&] { return locks.lock("a", token); });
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
