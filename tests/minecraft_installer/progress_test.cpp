/*
 * Checks how install progress is reported. A direct announcement is recorded once with its byte
 * count at zero, and a report sent to a null callback is dropped. A SingleFileProgress emits one
 * report per add_bytes call, always counting one file. Its running byte total never goes below
 * zero.
 */
#include "minecraft_installer/progress.h"

#include <gtest/gtest.h>

#include "minecraft_installer/installer_fixture.h"

namespace vexa::installer {
namespace {

TEST(InstallProgressTest, AnnouncementsAndSingleFilesAreUnpaced) {
  ProgressLog log;
  report_install_progress(log.callback(), ProgressStage::loader, "Установка Fabric 0.15.7", 10, 2, 5);
  // A null callback must be accepted without failing, and this report must not appear in the log.
  report_install_progress(nullptr, ProgressStage::loader, "dropped", 0, 0, 0);
  SingleFileProgress jar(log.callback(), ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 500);
  jar.add_bytes(200);
  jar.add_bytes(-300);  // more taken back than counted
  // The count stayed at zero rather than -100, so these 100 bytes yield 100.
  jar.add_bytes(100);
  EXPECT_EQ(log.list(), (std::vector<InstallProgress>{
                            {ProgressStage::loader, "Установка Fabric 0.15.7", 0, 10, 2, 5, 0},
                            {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 200, 500, 0, 1, 0},
                            {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 0, 500, 0, 1, 0},
                            {ProgressStage::minecraft, "Загрузка клиента Minecraft 1.20.1", 100, 500, 0, 1, 0}}));
}

}  // namespace
}  // namespace vexa::installer
