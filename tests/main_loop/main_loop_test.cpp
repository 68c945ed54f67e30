#include "shell/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Work posted from a worker while nobody runs the main loop (as at start-up, when the
// services already publish) must wait for the loop's thread, never run on the worker.
TEST(InvokeOnMain, PostedWorkRunsOnTheLoopsThreadEvenBeforeTheLoopRuns) {
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      vexa::shell::invoke_on_main([&] {
        ran_on = std::this_thread::get_id();
        ran = true;
      });
    }
  });
  worker.join();
  EXPECT_FALSE(ran.load()) << "ran in place on the worker";

  int iterations = 0;
  while (g_main_context_iteration(nullptr, FALSE) && iterations < 100) ++iterations;
  ASSERT_TRUE(ran.load());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// On the loop's own thread too it is queued: callers may hold locks the work takes.
TEST(InvokeOnMain, PostingFromTheLoopsThreadQueues) {
  bool ran = false;
  vexa::shell::invoke_on_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(ran);
}

}  // namespace
