/*
 * Tests how TransferProgress paces and fills progress events, driven by a fake clock, with every
 * sent event captured by test::Events. The fixture's start values read back from the events as 100
 * bytes and 1 file already done, out of 1000 bytes and 10 files. Unforced reports are throttled,
 * but their bytes and files still count, events cap bytes at the total, speed is sampled over
 * windows, and concurrent file completions each see their own count.
 */
#include "pack_updater/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "pack_fixture.h"
#include "support/fake_clock.h"

namespace vexa::pack {
namespace {

using namespace std::chrono_literals;

class Transfer : public ::testing::Test {
 protected:
  test::Events events;
  vexa::test::FakeClock clock;
  TransferProgress progress =
      TransferProgress::start(std::make_shared<const OperationContext>(events.context()), 100, 1, 1000, 10, clock);

  void report(std::int64_t bytes, std::uint64_t files = 0, bool forced = false) {
    report_transfer_progress(progress, ProgressStage::download, "label", bytes, files, forced);
  }
  // Reads the raw counter under the counters' own mutex, before any capping to the total.
  std::uint64_t bytes_done() {
    std::lock_guard lock(progress.counters->mutex);
    return progress.counters->pacer.bytes_done();
  }
};

// Trace: the report at 0 ms goes out with 100 + 50 = 150. The report at 50 ms is held, but its
// bytes still count. The forced report at 100 ms goes out with 200 bytes and 2 files. The report
// at 230 ms comes 130 ms after the last event and goes out.
TEST_F(Transfer, OneUnforcedEventPer120MillisecondsWhileTheCountersStayExact) {
  report(50);  // the first report is never held back
  clock.advance(50ms);
  report(50);
  clock.advance(50ms);
  report(0, 1, true);  // forced
  clock.advance(130ms);
  report(0);

  auto sent = events.events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes_done, 150u);
  EXPECT_EQ(sent[1].bytes_done, 200u);
  EXPECT_EQ(sent[1].files_done, 2u);
  EXPECT_EQ(sent[2],
            (ProgressEvent{"o/p:pack", "install", ProgressStage::download, "label", 200, 1000, 2, 10, 0, true}));
}

// Negative reports stop at 0 rather than wrapping; 5000 is stored as is but shown as the total
// 1000; three int64 maxima on top of 5000 exceed the uint64 range and stop at its maximum.
TEST_F(Transfer, BytesSaturateAndTheEventCapsThemAtTheTotal) {
  report(-1000, 0, true);
  EXPECT_EQ(bytes_done(), 0u);
  report(5000, 0, true);
  EXPECT_EQ(bytes_done(), 5000u);
  EXPECT_EQ(events.events().back().bytes_done, 1000u);
  report(std::numeric_limits<std::int64_t>::max(), 0, true);
  report(std::numeric_limits<std::int64_t>::max(), 0, true);
  report(std::numeric_limits<std::int64_t>::max(), 0, true);
  EXPECT_EQ(bytes_done(), std::numeric_limits<std::uint64_t>::max());
}

// 300 ms is shorter than a window, so no speed yet. At 1000 ms the window holds 4,000,000 +
// 1,000,000 bytes over 1000 ms, or 5,000,000 B/s. The new window is only 100 ms old at 1100 ms, so
// the last figure is kept.
TEST_F(Transfer, SpeedIsSampledOverWindowsOfAtLeast400Milliseconds) {
  clock.advance(300ms);
  report(4'000'000, 0, true);
  EXPECT_EQ(events.events().back().speed, 0u);
  clock.advance(700ms);
  report(1'000'000, 0, true);  // 5,000,000 bytes in 1,000 ms
  EXPECT_EQ(events.events().back().speed, 5'000'000u);
  clock.advance(100ms);
  report(9'000'000, 0, true);  // the window is still open: the speed stands
  EXPECT_EQ(events.events().back().speed, 5'000'000u);
}

TEST_F(Transfer, FilesFinishingAtOnceEachShowTheirOwnCountAndTheLastAlwaysReports) {
  // This report sends the first event; with no clock advance afterwards, only a forced event can
  // follow.
  report(0);  // the clock stands still from here: only forced events go out
  std::mutex mutex;
  std::vector<std::uint64_t> labelled;
  const FilesLabel label = [&](std::uint64_t done) {
    std::lock_guard lock(mutex);
    labelled.push_back(done);
    return fmt::format("{} / 10", done);
  };
  // The latch releases all nine workers together so their completions contend for the counters.
  std::latch start(9);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 9; ++i)
      workers.emplace_back([&] {
        start.arrive_and_wait();
        report_file_done(progress, ProgressStage::download, 10, label);
      });
  }
  // Files start at 1 done, so the nine completions must see each of 2 through 10 once; the label
  // is built for every completion even when its event is held, and only the one reaching 10 of 10
  // is sent.
  std::ranges::sort(labelled);
  EXPECT_EQ(labelled, (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].label, "10 / 10");
  EXPECT_EQ(sent[1].files_done, 10u);
}

}  // namespace
}  // namespace vexa::pack
