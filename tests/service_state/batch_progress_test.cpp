// Pacing of a download batch's reports: what goes out at once, what waits for its gap,
// and how bytes taken back and the speed are counted.
#include "service_state/batch_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_clock.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::vector<InstallProgress> reports;
  ProgressCallback callback() {
    return std::make_shared<const std::function<void(InstallProgress)>>(
        [this](InstallProgress p) { reports.push_back(std::move(p)); });
  }
};

TEST(BatchProgress, ReportsArePacedAndTheLastFileIsAlwaysSent) {
  test::FakeClock clock;
  Recorder rec;
  BatchProgress batch(rec.callback(), ProgressStage::minecraft, "Ресурсы", 1000, 3, clock);
  batch.start();
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0], (InstallProgress{ProgressStage::minecraft, "Ресурсы", 0, 1000, 0, 3, 0}));

  clock.advance(50ms);
  batch.add_bytes(100);  // the first byte report goes out at once
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[1].bytes_done, 100u);
  EXPECT_EQ(rec.reports[1].speed, 500u) << "100 bytes over the 0.2 s floor";

  clock.advance(80ms);
  batch.add_bytes(100);  // within 90 ms of the last report
  batch.file_done();     // 80 ms: a file report may follow after 75 ms
  ASSERT_EQ(rec.reports.size(), 3u);
  EXPECT_EQ(rec.reports[2].files_done, 1u);
  EXPECT_EQ(rec.reports[2].bytes_done, 200u);

  clock.advance(10ms);
  batch.file_done();      // too soon
  batch.add_bytes(-500);  // taken back, never below zero
  EXPECT_EQ(rec.reports.size(), 3u);
  EXPECT_EQ(batch.bytes_done(), 0u);
  batch.file_done();  // the last file is always reported
  ASSERT_EQ(rec.reports.size(), 4u);
  EXPECT_EQ(rec.reports[3].files_done, 3u);
  EXPECT_EQ(rec.reports[3].bytes_done, 0u);
}

TEST(BatchProgress, WithoutSizesOnlyFilesAreReportedAndAnEmptyBatchSaysNothing) {
  test::FakeClock clock;
  Recorder rec;
  BatchProgress sizeless(rec.callback(), ProgressStage::loader, "Библиотеки", 0, 1, clock);
  sizeless.start();
  sizeless.add_bytes(5000);
  sizeless.file_done();
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[1].bytes_done, 5000u);
  EXPECT_EQ(rec.reports[1].files_done, 1u);

  BatchProgress empty(rec.callback(), ProgressStage::loader, "Пусто", 0, 0, clock);
  empty.start();
  EXPECT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(transfer_speed(3'000'000, 3s), 1'000'000u);
}

}  // namespace
}  // namespace vexa
