/*
 * run_download_pool(count, workers, token, work) calls work with each index from 0 to count-1 on
 * worker threads. Each call gets a stop token of the pool's own. These tests check that every
 * index runs once with at most the worker limit in parallel, that the first failure stops the rest
 * and is returned without setting the caller's token, and that the caller's cancellation ends the
 * workers.
 */
#include "http/download_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace vexa::http {
namespace {

using namespace std::chrono_literals;

TEST(DownloadPool, EveryItemOnceByAtMostTheWorkerLimit) {
  std::mutex mutex;
  std::multiset<std::size_t> done;
  std::atomic<int> running = 0, peak = 0;
  CancelToken token;
  auto ok = run_download_pool(40, 4, token, [&](std::size_t item, const CancelToken&) -> Status {
    const int now = ++running;
    // The compare-exchange loop raises peak to now only while now is larger, retrying when another
    // thread changed peak in between.
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    std::this_thread::sleep_for(1ms);
    --running;
    std::lock_guard lock(mutex);
    done.insert(item);
    return {};
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(done.size(), 40u);
  EXPECT_EQ(std::set<std::size_t>(done.begin(), done.end()).size(), 40u);
  EXPECT_LE(peak, 4);
  // A peak of at least 2 shows the items did overlap, not run one by one.
  EXPECT_GE(peak, 2);

  // Zero items means no calls, while a worker limit of 0 still runs all three items, so calls ends
  // at 3.
  int calls = 0;
  EXPECT_TRUE(run_download_pool(0, 4, token, [&](std::size_t, const CancelToken&) -> Status {
    ++calls;
    return {};
  }));
  EXPECT_TRUE(run_download_pool(3, 0, token, [&](std::size_t, const CancelToken&) -> Status {
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 3);
}

TEST(DownloadPool, TheFirstFailureStopsTheOthersAndIsReturned) {
  CancelToken token;
  std::atomic<int> started = 0;
  // Item 2 fails at once. The other items wait up to 5s on the stop token and return cancelled as
  // soon as it is set.
  auto result = run_download_pool(100, 4, token, [&](std::size_t item, const CancelToken& stop) -> Status {
    ++started;
    if (item == 2) return fail(ErrorCode::download_failed, "Сбой", "второй");
    // A running transfer sees the failure through its token.
    if (stop.wait_for(5s)) return fail(cancelled_error());
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "второй");
  // Fewer than 10 of the 100 items start, so no new items are taken after the failure.
  EXPECT_LT(started, 10);
  EXPECT_FALSE(token.is_cancelled()) << "the caller's token is not the one set";
}

// The caller cancels after 20ms. Workers waiting up to 10s must end early with a cancelled result,
// well within 5s.
TEST(DownloadPool, TheCallersCancellationEndsEveryWorker) {
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    token.set_cancelled();
  });
  const auto start = std::chrono::steady_clock::now();
  auto result = run_download_pool(8, 4, token, [&](std::size_t, const CancelToken& stop) -> Status {
    if (stop.wait_for(10s)) return fail(cancelled_error());
    return {};
  });
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace vexa::http
