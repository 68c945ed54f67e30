/*
 * Tests the launcher's start-up wiring. It covers how the install mode is read from files beside
 * the program, the window-size steps on a FakeWindow, forwarding the main window's theme changes,
 * and setup_app, which builds the data folder, logger, settings, updater and event sinks and sends
 * their events to the page through FakeApp. The after-launch tests feed game events through the
 * service's sink and read the window actions each setting produces. A FakeClock records the pauses
 * and can act during them, and tests call wait_idle on the TaskExecutor before reading any
 * results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/fake_app.h"
#include "http/curl_lib.h"
#include "lib/setup.h"
#include "log/logger.h"
#include "service_state/install_mode.h"
#include "storage/settings.h"
#include "storage/settings_update.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/missing_library.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Only a regular file named "uninstall" beside the program marks an installed copy. Without a
// known program path the mode is manual and the copy cannot install itself.
TEST(InstallModeTest, AnUninstallerFileBesideTheProgramMeansInstalled) {
  TempDir dir;
  auto exe = dir.path() / "vexalauncher";
  EXPECT_EQ(detect_install_mode(exe).mode, InstallMode::portable);

  fs::create_directory(dir.path() / "uninstall");  // a folder does not count
  EXPECT_EQ(detect_install_mode(exe).mode, InstallMode::portable);
  // The entry is removed each time so the next kind can be created under the same name.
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

// Going fixed from a maximized window unmaximizes first, then pins both the minimum and the
// maximum to 1240x800.
TEST(WindowModeTest, ResizableAndFixedModesRunTheirStepsInOrder) {
  testing::FakeWindow window;
  apply_window_resizable(window, true);
  EXPECT_EQ(window.take_actions(), (std::vector<std::string>{"min 980x660", "max none", "resizable", "maximizable"}));
  window.maximized = true;
  apply_window_resizable(window, false);
  EXPECT_EQ(window.take_actions(), (std::vector<std::string>{"unmaximize", "fixed", "not-maximizable", "min 1240x800",
                                                             "max 1240x800", "size 1240x800"}));
  EXPECT_FALSE(window.maximized);
}

// Where the screen's work area is smaller than the fixed size, the window takes the work
// area and stays resizable down to the page's minimum, so that no control is out of
// reach; a larger screen, or one the toolkit cannot tell, keeps the fixed size.
TEST(WindowModeTest, ASmallScreenGetsItsWorkAreaInsteadOfTheFixedSize) {
  // Each side of the fixed size and of the minimum is clamped to the work area. For 1024x600 the
  // size is min(1240,1024)×min(800,600) = 1024x600, and the minimum is min(980,1024)×min(660,600)
  // = 980x600. The maximum stays 1240x800.
  struct Case {
    std::optional<LogicalSize> area;
    std::vector<std::string> fixed;
    std::vector<std::string> resizable;
  };
  const std::vector<std::string> fixed_1240 = {"fixed", "not-maximizable", "min 1240x800", "max 1240x800",
                                               "size 1240x800"};
  const std::vector<std::string> resizable_980 = {"min 980x660", "max none", "resizable", "maximizable"};
  const Case cases[] = {
      {std::nullopt, fixed_1240, resizable_980},
      {LogicalSize{1920, 1040}, fixed_1240, resizable_980},
      {LogicalSize{1240, 800}, fixed_1240, resizable_980},
      {LogicalSize{1366, 768},
       {"resizable", "not-maximizable", "min 980x660", "max 1240x800", "size 1240x768"},
       resizable_980},
      {LogicalSize{1366, 728},
       {"resizable", "not-maximizable", "min 980x660", "max 1240x800", "size 1240x728"},
       resizable_980},
      {LogicalSize{1280, 720},
       {"resizable", "not-maximizable", "min 980x660", "max 1240x800", "size 1240x720"},
       resizable_980},
      {LogicalSize{1024, 600},
       {"resizable", "not-maximizable", "min 980x600", "max 1240x800", "size 1024x600"},
       {"min 980x600", "max none", "resizable", "maximizable"}},
      {LogicalSize{800, 600},
       {"resizable", "not-maximizable", "min 800x600", "max 1240x800", "size 800x600"},
       {"min 800x600", "max none", "resizable", "maximizable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area ? std::to_string(c.area->width) + "x" + std::to_string(c.area->height) : "unknown");
    testing::FakeWindow window;
    window.area = c.area;
    apply_window_resizable(window, false);
    EXPECT_EQ(window.take_actions(), c.fixed);
    apply_window_resizable(window, true);
    EXPECT_EQ(window.take_actions(), c.resizable);
  }
}

TEST(WindowEventTest, OnlyTheMainWindowsThemeChangeIsSent) {
  testing::FakeApp app;
  // The event from "other" is dropped; each one from "main" is sent with the theme as its text.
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
  test::FakeNetwork net;
  test::FakeClock clock;
  SetupOptions options;
  options.data_dir = dir.path() / "VexaLauncher";
  options.network = net.overrides();
  options.clock = &clock;
  // The fake network and clock keep the start-up update check off the real network and free of
  // real pauses.
  auto state = setup_app(app, executor, options);
  executor.wait_idle();  // the start-up tasks: window mode, update check
  EXPECT_TRUE(fs::is_directory(dir.path() / "VexaLauncher" / "logs"));
  EXPECT_EQ(state.service.version, "0.4.5");
  EXPECT_EQ(state.updater->snapshot().install_mode, InstallMode::manual);

  // Clears the start-up events so that only the log entry is counted.
  app.events.clear();
  state.service.logger->log_warn("test", "проверка");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "logs:entry");
  EXPECT_EQ(app.events[0].second["level"], "warn");
  EXPECT_EQ(app.events[0].second["scope"], "test");
  EXPECT_EQ(app.events[0].second["message"], "проверка");
}

// A file the launcher keeps that cannot be read: the warning says what is wrong in the
// player's words, and the log keeps the type of the record beside them.
TEST(SetupTest, TheLogKeepsTheTypeOfARecordThatCouldNotBeRead) {
  // A number where a repository object belongs makes settings.json unreadable. Only the log
  // matters here, so the load result is discarded.
  TempDir dir;
  fs::create_directories(dir / "VexaLauncher");
  std::ofstream(dir / "VexaLauncher" / "settings.json") << R"({"customRepos":[5]})";
  testing::FakeApp app;
  TaskExecutor executor;
  SetupOptions options;
  options.data_dir = dir / "VexaLauncher";
  options.start_tasks = false;
  auto state = setup_app(app, executor, options);
  (void)storage::load_settings(*state.service.settings);

  std::vector<LogEntry> warned, typed;
  for (const auto& e : state.service.logger->recent_log_entries()) {
    if (e.level == "warn" && e.message.find("settings.json") != std::string::npos) warned.push_back(e);
    if (e.message.find("struct CustomRepo") != std::string::npos) typed.push_back(e);
  }
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].message.find("элемент «customRepos[0]»: ожидается объект (репозиторий), а не целое число «5»"),
            std::string::npos)
      << warned[0].message;
  // The player's warning leaves out the type name, which goes only into a separate debug entry.
  EXPECT_EQ(warned[0].message.find("struct"), std::string::npos) << warned[0].message;
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].level, "debug");
  EXPECT_NE(typed[0].message.find("(struct CustomRepo): ожидается объект (репозиторий), а не целое число «5»"),
            std::string::npos)
      << typed[0].message;
}

// start_tasks is off so the test runs the check itself. Both values of the setting first pause for
// 1.5 s on the fake clock. Only when the setting is on is one request sent, and the fake 404 then
// ends as up-to-date; when it is off no state is sent and the phase stays idle.
TEST(SetupTest, StartUpChecksForALauncherUpdateAfterAPauseOnlyWhenTheSettingsAsk) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    TempDir dir;
    testing::FakeApp app;
    TaskExecutor executor;
    test::FakeNetwork net;  // answers 404: the repository has no release yet
    test::FakeClock clock;
    SetupOptions options;
    options.data_dir = dir.path() / "VexaLauncher";
    options.network = net.overrides();
    options.clock = &clock;
    options.start_tasks = false;
    auto state = setup_app(app, executor, options);
    storage::SettingsPatch patch;
    patch.auto_check_launcher_updates = enabled;
    ASSERT_TRUE(storage::update_settings(*state.service.settings, patch));

    startup_update_check(state.service, *state.updater);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(1500)}));
    EXPECT_EQ(net.requests().size(), enabled ? 1u : 0u);
    std::vector<std::string> phases;
    for (const auto& [event, payload] : app.events) {
      if (event == "launcherUpdate:state") phases.push_back(payload["phase"]);
    }
    EXPECT_EQ(phases, enabled ? (std::vector<std::string>{"checking", "up-to-date"}) : std::vector<std::string>{});
    EXPECT_EQ(state.updater->snapshot().phase, enabled ? UpdatePhase::up_to_date : UpdatePhase::idle);
  }
}

// The window opens libcurl on a thread of its own before the log exists: a file that
// could not be opened then is named in the log once there is one.
int set_up_without_curl() {
  // Runs in a child process: loading is pointed at a library name that does not exist, so the
  // failed load happens before setup creates the log. ChildChecks gathers the failures, and its
  // status becomes the exit code, 0 when every check held.
  test::ChildChecks check;
  http::curl::open_instead("libvexa-no-such-curl.so.4");
  check.expect(!http::curl::load(), "the library was opened");
  TempDir dir;
  testing::FakeApp app;
  TaskExecutor executor;
  SetupOptions options;
  options.data_dir = dir.path() / "VexaLauncher";
  options.start_tasks = false;
  auto state = setup_app(app, executor, options);
  std::vector<LogEntry> named;
  for (const auto& entry : state.service.logger->recent_log_entries()) {
    if (entry.message.find("libvexa-no-such-curl.so.4") != std::string::npos) named.push_back(entry);
  }
  check.expect(named.size() == 1 && named[0].level == "error" && named[0].scope == "app",
               "the log names it " + std::to_string(named.size()) + " times");
  return check.status();
}

TEST(SetupTest, ALibraryThatCouldNotBeOpenedBeforeTheLogExistedIsNamedInIt) {
  // With the threadsafe style the child re-runs the test binary, so the redirected library name
  // stays out of the parent process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(set_up_without_curl()), ::testing::ExitedWithCode(0), "");
}

// A set-up service over a temporary data folder, with its start-up tasks left out.
struct SetUpService {
  TempDir dir;
  testing::FakeApp app;
  test::FakeClock clock;
  TaskExecutor executor;
  AppState state;
  SetUpService() {
    SetupOptions options;
    options.data_dir = dir.path() / "VexaLauncher";
    options.start_tasks = false;
    options.clock = &clock;
    state = setup_app(app, executor, options);
  }
  // Waits for queued tasks in the destructor body, before any member is destroyed, so no task runs
  // against a state or app that is already gone.
  ~SetUpService() { executor.wait_idle(); }
  void after_launch(storage::AfterLaunch action) {
    storage::SettingsPatch patch;
    patch.after_launch = action;
    ASSERT_TRUE(storage::update_settings(*state.service.settings, patch));
  }
  // Reports a game event through the service's sink and waits for the window's reaction.
  void game(std::string state_text) {
    // wait_idle lets the executor finish the window's reaction before the test reads the actions.
    state.service.sinks->game.emit(GameEvent{.pack_key = "p", .state = std::move(state_text)});
    executor.wait_idle();
  }
};

TEST(AfterLaunchTest, TheSettingOfTheMomentActsOnStartAndTheWindowComesBackOnExit) {
  using storage::AfterLaunch;
  struct Case {
    AfterLaunch action;
    std::vector<std::string> on_start;
    std::vector<std::string> on_exit;
  };
  // With keep, nothing happens on start, and here nothing on exit, as the window is not minimized.
  // With minimize or hide, exit restores the window with show, unminimize and set_focus. No
  // setting in these cases ends the process.
  const Case cases[] = {
      {AfterLaunch::keep, {}, {}},
      {AfterLaunch::minimize, {"minimize"}, {"show", "unminimize", "set_focus"}},
      {AfterLaunch::hide, {"hide"}, {"show", "unminimize", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(storage::after_launch_text(c.action)));
    SetUpService s;
    s.after_launch(c.action);
    s.game("started");
    EXPECT_EQ(s.app.main->take_actions(), c.on_start);
    s.game("exited");
    EXPECT_EQ(s.app.main->take_actions(), c.on_exit);
    EXPECT_FALSE(s.app.exit_code);
    s.game("crashed");  // no other state moves the window
    EXPECT_TRUE(s.app.main->take_actions().empty());
  }

  // With "keep", a window the player minimised is brought back when the game exits.
  SetUpService keep;
  keep.app.main->minimized = true;
  keep.game("exited");
  EXPECT_EQ(keep.app.main->take_actions(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// "close" hides the window at once and ends the process with code 0 once the game has
// run for a short while; a game that has ended by then leaves the launcher there, its
// window shown again, as with "keep", and so does one that ended and started again.
TEST(AfterLaunchTest, CloseLeavesOnlyOnceTheGameHasOutlivedItsStart) {
  using storage::AfterLaunch;
  // Each pause is recorded by the fake clock, and on_sleep plays the listed game steps during the
  // pause with that index. The outcome shows whether a game was still running once the pause
  // ended.
  const std::vector<std::string> shown = {"show", "unminimize", "set_focus"};
  struct Case {
    const char* name;
    // What the game does while the launcher waits: each step a pause of the launcher's.
    std::vector<std::string> during_pauses;
    std::optional<int> exit_code;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"still runs", {""}, 0, {"hide"}},
      {"ended", {"exited"}, std::nullopt, {"hide", "show", "unminimize", "set_focus"}},
      {"ended, started again and ended",
       {"exited started", "exited"},
       std::nullopt,
       {"hide", "show", "unminimize", "set_focus", "hide", "show", "unminimize", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpService s;
    s.after_launch(AfterLaunch::close);
    auto& games = *s.state.service.running_games;
    auto& sink = s.state.service.sinks->game;
    // Keeps the running-games set in step with each emitted event.
    auto report = [&](const std::string& state) {
      if (state == "started") games.add("p");
      else games.remove("p");
      sink.emit(GameEvent{.pack_key = "p", .state = state});
    };
    s.clock.on_sleep = [&](std::size_t index) {
      if (index >= c.during_pauses.size()) return;
      // The second game runs a while: the first start's pause ends meanwhile.
      if (index == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Steps are split on spaces, so "exited started" reports an exit and then a new start within
      // one pause.
      std::istringstream steps(c.during_pauses[index]);
      for (std::string state; steps >> state;) report(state);
    };
    report("started");
    s.executor.wait_idle();
    EXPECT_EQ(s.app.exit_code, c.exit_code);
    EXPECT_EQ(s.app.main->take_actions(), c.actions);
    // Every pause the close setting takes is 2 seconds.
    for (auto pause : s.clock.sleeps()) EXPECT_EQ(pause, std::chrono::seconds(2));
  }
}

TEST(AfterLaunchTest, GameThatEndsAtOnceLeavesTheWindowShown) {
  // Start and exit reported back to back: the reactions follow the events' order.
  for (int round = 0; round < 20; ++round) {
    SetUpService s;
    s.after_launch(storage::AfterLaunch::hide);
    s.state.service.sinks->game.emit(GameEvent{.pack_key = "p", .state = "started"});
    s.state.service.sinks->game.emit(GameEvent{.pack_key = "p", .state = "exited", .exit_code = 0});
    s.executor.wait_idle();
    ASSERT_EQ(s.app.main->take_actions(), (std::vector<std::string>{"hide", "show", "unminimize", "set_focus"}));
    EXPECT_TRUE(s.app.main->visible);
  }
}

// Each sink's event reaches the page under its own name, in the order emitted, once the executor
// is idle.
TEST(SetupTest, EverySinkSendsItsEventToThePageInOrder) {
  SetUpService s;
  s.app.events.clear();
  auto& sinks = *s.state.service.sinks;
  emit_progress(sinks.progress,
                ProgressEvent{.pack_key = "p", .operation = "install", .stage = ProgressStage::download});
  sinks.pack_state.emit(PackStateEvent{.pack_key = "p", .status = catalog::PackStatus::ready});
  sinks.game.emit(GameEvent{.pack_key = "p", .state = "exited", .exit_code = 1});
  sinks.launcher_update.emit(LauncherUpdateState{.phase = UpdatePhase::checking, .current_version = "0.4.5"});
  s.executor.wait_idle();

  // Holds the app's lock while reading, as events are appended from the executor's tasks.
  std::lock_guard lock(s.app.mutex);
  ASSERT_EQ(s.app.events.size(), 4u);
  EXPECT_EQ(s.app.events[0].first, "pack:progress");
  EXPECT_EQ(s.app.events[0].second["stage"], "download");
  EXPECT_EQ(s.app.events[1].first, "pack:state");
  // A pack state with only a key and status is sent with null fields and empty lists.
  EXPECT_EQ(
      s.app.events[1].second.dump(),
      R"({"packKey":"p","status":"ready","installedVersion":null,"lastError":null,"conflicts":[],"warnings":[]})");
  EXPECT_EQ(s.app.events[2].first, "game:event");
  EXPECT_EQ(s.app.events[2].second.dump(), R"({"packKey":"p","state":"exited","exitCode":1})");
  EXPECT_EQ(s.app.events[3].first, "launcherUpdate:state");
  EXPECT_EQ(s.app.events[3].second["phase"], "checking");
}

}  // namespace
}  // namespace vexa
