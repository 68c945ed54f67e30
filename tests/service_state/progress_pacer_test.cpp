// The pace of a transfer's reports: what goes out at once, what waits for its 120 ms,
// and how the speed and bytes taken back are counted.
#include "service_state/progress_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/fake_clock.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// Timeline: due at 0 ms, held at 119 ms, forced at 119 ms. It is held again at 238 ms, because
// only 119 ms have passed since the forced report, and it is due at 239 ms.
TEST(ProgressPacer, TheFirstReportGoesOutAtOnceThenOneEvery120Ms) {
  test::FakeClock clock;
  ProgressPacer pacer(clock, 10);
  EXPECT_EQ(pacer.bytes_done(), 10u) << "counting starts at the bytes already there";
  EXPECT_TRUE(pacer.due(false));
  clock.advance(119ms);
  EXPECT_FALSE(pacer.due(false));
  EXPECT_TRUE(pacer.due(true)) << "a forced report is never held back";
  clock.advance(119ms);
  EXPECT_FALSE(pacer.due(false)) << "the forced report started a new interval";
  clock.advance(1ms);
  EXPECT_TRUE(pacer.due(false));
}

// The due calls also sample the speed. At 399 ms the window is still short of 400 ms, so speed
// stays 0. At 500 ms the 2000 bytes give 2000 * 1000 / 500 = 4000 bytes per second. At 900 ms the
// next 400 ms window has seen no bytes.
TEST(ProgressPacer, SpeedIsSampledOverWindowsOfAtLeast400Ms) {
  test::FakeClock clock;
  ProgressPacer pacer(clock);
  pacer.add(1000);
  clock.advance(399ms);
  (void)pacer.due(true);
  EXPECT_EQ(pacer.speed(), 0u) << "no sample before the window is over";
  pacer.add(1000);
  clock.advance(101ms);
  (void)pacer.due(false);
  EXPECT_EQ(pacer.speed(), 4000u) << "2000 bytes over 500 ms";
  clock.advance(400ms);
  (void)pacer.due(false);
  EXPECT_EQ(pacer.speed(), 0u) << "a window without bytes";
}

// Bytes taken back clamp the total at zero, even the smallest int64 value. The speed window counts
// only the 300 bytes added, which is 300 over one second.
TEST(ProgressPacer, BytesTakenBackNeverGoBelowZeroNorSlowTheSpeed) {
  test::FakeClock clock;
  ProgressPacer pacer(clock);
  pacer.add(300);
  pacer.add(-100);
  EXPECT_EQ(pacer.bytes_done(), 200u);
  pacer.add(-500);
  EXPECT_EQ(pacer.bytes_done(), 0u);
  pacer.add(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(pacer.bytes_done(), 0u);
  clock.advance(1s);
  (void)pacer.due(false);
  EXPECT_EQ(pacer.speed(), 300u) << "the window counts what arrived";
}

}  // namespace
}  // namespace vexa
