#include "minecraft_installer/progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "support/fake_clock.h"

namespace vexa::installer {
namespace {

using namespace std::chrono_literals;

struct Reports {
  std::mutex mutex;
  std::vector<InstallProgress> list;
  ProgressCallback callback() {
    return ProgressCallback([this](InstallProgress p) {
      std::lock_guard lock(mutex);
      list.push_back(std::move(p));
    });
  }
};

TEST(InstallProgressTest, AnnouncementsAreUnpacedAndCarryNothingDone) {
  Reports reports;
  report_install_progress(reports.callback(), ProgressStage::loader, "Установка Fabric 0.15.7", 10, 2, 5);
  ASSERT_EQ(reports.list.size(), 1u);
  EXPECT_EQ(reports.list[0], (InstallProgress{ProgressStage::loader, "Установка Fabric 0.15.7", 0, 10, 2, 5, 0}));
  report_install_progress(ProgressCallback{}, ProgressStage::loader, "dropped", 0, 0, 0);  // an empty callback
}

TEST(InstallProgressTest, BatchPacing) {
  test::FakeClock clock;
  Reports reports;
  BatchProgress batch(reports.callback(), ProgressStage::minecraft, "Ресурсы Minecraft", 1000, 3, clock);
  batch.start();
  // The first byte report may follow the start at once: the last report lies 200 ms back.
  batch.add_bytes(100);
  clock.advance(50ms);
  batch.add_bytes(100);  // 50 ms after the previous report: held back
  clock.advance(40ms);
  batch.add_bytes(100);  // 90 ms: goes out
  batch.file_done();     // within 75 ms: held back
  clock.advance(75ms);
  batch.file_done();  // 75 ms: goes out
  batch.file_done();  // the last file always goes out
  batch.file_done();  // nothing after the last
  ASSERT_EQ(reports.list.size(), 5u);
  EXPECT_EQ(reports.list[0], (InstallProgress{ProgressStage::minecraft, "Ресурсы Minecraft", 0, 1000, 0, 3, 0}));
  // 100 bytes after 0 s are measured against 0.2 s.
  EXPECT_EQ(reports.list[1].bytes_done, 100u);
  EXPECT_EQ(reports.list[1].speed, 500u);
  EXPECT_EQ(reports.list[2].bytes_done, 300u);
  EXPECT_EQ(reports.list[2].files_done, 0u);
  EXPECT_EQ(reports.list[3].files_done, 2u);
  EXPECT_EQ(reports.list[4].files_done, 3u);
  EXPECT_EQ(reports.list[4].bytes_done, 300u);
  EXPECT_EQ(reports.list[4].speed, 1500u);  // 165 ms in: still measured against 0.2 s
}

TEST(InstallProgressTest, WithoutSizesOnlyFileReportsAndRewindsNeverGoBelowZero) {
  test::FakeClock clock;
  Reports reports;
  BatchProgress sizeless(reports.callback(), ProgressStage::loader, "Библиотеки", 0, 1, clock);
  sizeless.start();
  sizeless.add_bytes(5000);
  sizeless.add_bytes(-9000);  // more taken back than counted
  sizeless.file_done();
  ASSERT_EQ(reports.list.size(), 2u);
  EXPECT_EQ(reports.list[1].bytes_done, 0u);
  EXPECT_EQ(reports.list[1].files_done, 1u);

  ByteCounter counter;
  EXPECT_EQ(counter.apply(10), 10u);
  EXPECT_EQ(counter.apply(std::numeric_limits<std::int64_t>::min()), 0u);
  EXPECT_EQ(counter.apply(std::numeric_limits<std::int64_t>::max()), std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(counter.apply(std::numeric_limits<std::int64_t>::max()), std::uint64_t(std::numeric_limits<std::int64_t>::max()) * 2);
  EXPECT_EQ(counter.apply(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::uint64_t>::max());

  EXPECT_EQ(transfer_speed(100'000, 50ms), 500'000u);
  EXPECT_EQ(transfer_speed(3'000'000, 2s), 1'500'000u);
  EXPECT_EQ(transfer_speed(0, 1s), 0u);
}

TEST(InstallProgressTest, SingleFileReportsEveryChangeAndTheSinkSeamAddsThePack) {
  Reports reports;
  SingleFileProgress jar(reports.callback(), ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 500);
  jar.add_bytes(200);
  jar.add_bytes(-300);
  jar.add_bytes(100);
  ASSERT_EQ(reports.list.size(), 3u);
  EXPECT_EQ(reports.list[0], (InstallProgress{ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 200, 500, 0, 1, 0}));
  EXPECT_EQ(reports.list[1].bytes_done, 0u);
  EXPECT_EQ(reports.list[2].bytes_done, 100u);

  auto sink = std::make_shared<ProgressSink>();
  std::vector<ProgressEvent> events;
  sink->set([&](ProgressEvent e) { events.push_back(std::move(e)); });
  auto callback = progress_to_sink(sink, "official:pack", "install", true);
  callback(InstallProgress{ProgressStage::loader, "Сборка Forge 47.2.0 (1/3)", 0, 0, 0, 3, 0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(to_json(events[0]).dump(),
            R"J({"packKey":"official:pack","operation":"install","stage":"loader","label":"Сборка Forge 47.2.0 (1/3)",)J"
            R"J("bytesDone":0,"bytesTotal":0,"filesDone":0,"filesTotal":3,"speed":0,"cancellable":true})J");
}

}  // namespace
}  // namespace vexa::installer
