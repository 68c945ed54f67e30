#include "minecraft_installer/progress.h"

#include <gtest/gtest.h>

#include "minecraft_installer/installer_fixture.h"

namespace vexa::installer {
namespace {

TEST(InstallProgressTest, AnnouncementsAndSingleFilesAreUnpaced) {
  ProgressLog log;
  report_install_progress(log.callback(), ProgressStage::loader, "Установка Fabric 0.15.7", 10, 2, 5);
  report_install_progress(nullptr, ProgressStage::loader, "dropped", 0, 0, 0);
  SingleFileProgress jar(log.callback(), ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 500);
  jar.add_bytes(200);
  jar.add_bytes(-300);  // more taken back than counted
  jar.add_bytes(100);
  EXPECT_EQ(log.list(),
            (std::vector<InstallProgress>{
                {ProgressStage::loader, "Установка Fabric 0.15.7", 0, 10, 2, 5, 0},
                {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 200, 500, 0, 1, 0},
                {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 0, 500, 0, 1, 0},
                {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 100, 500, 0, 1, 0}}));
}

TEST(InstallProgressTest, TheSinkSeamMakesPackProgressEvents) {
  auto sink = std::make_shared<ProgressSink>();
  std::vector<ProgressEvent> events;
  sink->set([&](ProgressEvent e) { events.push_back(std::move(e)); });
  auto callback = progress_to_sink(sink, "official:pack", "install", true);
  send_progress(callback, InstallProgress{ProgressStage::loader, "Сборка Forge 47.2.0 (1/3)", 0, 0, 0, 3, 0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(to_json(events[0]).dump(),
            R"J({"packKey":"official:pack","operation":"install","stage":"loader","label":"Сборка Forge 47.2.0 (1/3)",)J"
            R"J("bytesDone":0,"bytesTotal":0,"filesDone":0,"filesTotal":3,"speed":0,"cancellable":true})J");
}

}  // namespace
}  // namespace vexa::installer
