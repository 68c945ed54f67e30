#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/fake_app.h"
#include "support/temp_dir.h"
#include "lib/install_mode.h"
#include "lib/setup.h"
#include "log/logger.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

TEST(InstallModeTest, AnUninstallerFileBesideTheProgramMeansInstalled) {
  TempDir dir;
  auto exe = dir.path() / "vexalauncher";
  EXPECT_EQ(detect_install_mode(exe).mode, InstallMode::portable);

  fs::create_directory(dir.path() / "uninstall");  // a folder does not count
  EXPECT_EQ(detect_install_mode(exe).mode, InstallMode::portable);
  fs::remove(dir.path() / "uninstall");
  fs::create_symlink(dir.path() / "missing", dir.path() / "uninstall");  // nor a broken link
  EXPECT_EQ(detect_install_mode(exe).mode, InstallMode::portable);
  fs::remove(dir.path() / "uninstall");
  std::ofstream(dir.path() / "uninstall") << "#!/bin/sh\n";
  auto installed = detect_install_mode(exe);
  EXPECT_EQ(installed.mode, InstallMode::installer);
  EXPECT_TRUE(installed.can_auto_install);

  auto unknown = detect_install_mode(std::nullopt);
  EXPECT_EQ(unknown.mode, InstallMode::manual);
  EXPECT_FALSE(unknown.can_auto_install);
}

TEST(WindowModeTest, ResizableAndFixedModesRunTheirStepsInOrder) {
  testing::FakeWindow window;
  apply_window_resizable(window, true);
  EXPECT_EQ(window.take_actions(),
            (std::vector<std::string>{"min 980x660", "max none", "resizable", "maximizable"}));
  window.maximized = true;
  apply_window_resizable(window, false);
  EXPECT_EQ(window.take_actions(), (std::vector<std::string>{"unmaximize", "fixed", "not-maximizable",
                                                             "min 1240x800", "max 1240x800", "size 1240x800"}));
  EXPECT_FALSE(window.maximized);
}

TEST(WindowEventTest, OnlyTheMainWindowsThemeChangeIsSent) {
  testing::FakeApp app;
  on_window_event(app, "other", {WindowEvent::Kind::theme_changed, WindowTheme::dark});
  on_window_event(app, "main", {WindowEvent::Kind::theme_changed, WindowTheme::dark});
  on_window_event(app, "main", {WindowEvent::Kind::theme_changed, WindowTheme::light});
  ASSERT_EQ(app.events.size(), 2u);
  EXPECT_EQ(app.events[0].first, "theme:changed");
  EXPECT_EQ(app.events[0].second, "dark");
  EXPECT_EQ(app.events[1].second, "light");
}

TEST(SetupTest, BuildsTheDataFolderAndSendsEveryLogEntryToThePage) {
  TempDir dir;
  testing::FakeApp app;
  TaskExecutor executor;
  SetupOptions options;
  options.data_dir = dir.path() / "VexaLauncher";
  auto state = setup_app(app, executor, options);
  EXPECT_TRUE(fs::is_directory(dir.path() / "VexaLauncher" / "logs"));
  EXPECT_EQ(state.service.version, "0.4.5");
  EXPECT_EQ(state.install.mode, InstallMode::manual);

  app.events.clear();
  state.service.logger->log_warn("test", "проверка");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "logs:entry");
  EXPECT_EQ(app.events[0].second["level"], "warn");
  EXPECT_EQ(app.events[0].second["scope"], "test");
  EXPECT_EQ(app.events[0].second["message"], "проверка");
  executor.wait_idle();  // the start-up window-mode task writes into the folder
}

}  // namespace
}  // namespace vexa
