/*
 * Drives the registered commands through the Dispatcher against a FakeApp and checks the exact
 * JSON text the page receives. Each fixture builds the app with setup_app in a temporary data
 * folder with start tasks off, registers every command, and waits for the executor to go idle on
 * teardown. Calls go through testing::call, whose default caller label passes the guard, while any
 * other label must be refused with no side effect. The settings and profile suites reuse this
 * fixture and read the files it writes in the data folder. One test checks the registered names
 * against the command table in the page's bridge source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/fake_app.h"
#include "lib/setup.h"
#include "log/logger.h"
#include "support/fake_clock.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using testing::call;

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    SetupOptions options;
    options.data_dir = dir / "VexaLauncher";
    options.start_tasks = false;
    dispatcher.emplace(executor, app, setup_app(app, executor, options));
    commands::register_all_commands(*dispatcher);
  }
  ~CommandsTest() override { executor.wait_idle(); }

  // Unwraps a reply that should succeed: a rejection or ok:false is recorded as a test failure,
  // but value is still returned so later checks run, and a missing value reads as null.
  nlohmann::json value_of(const Reply& reply) {
    EXPECT_FALSE(reply.rejected) << reply.text;
    auto j = nlohmann::json::parse(reply.text);
    EXPECT_TRUE(j["ok"].get<bool>()) << reply.text;
    return j["value"];
  }

  test::TempDir temp;
  // dir is initialised from temp.path(), so temp must stay declared before it.
  const fs::path dir = temp.path();
  TaskExecutor executor;
  testing::FakeApp app;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(CommandsTest, AppInfoNamesTheFixedPlatformAndTheDataFolders) {
  auto info = value_of(call(*dispatcher, "app_info"));
  // The answer is fetched again as raw text because nlohmann::json stores object keys sorted on
  // parse, so only the text shows the member order.
  auto reply = call(*dispatcher, "app_info").text;
  // Field order is part of the answer.
  EXPECT_LT(reply.find("\"version\""), reply.find("\"electron\""));
  EXPECT_LT(reply.find("\"arch\""), reply.find("\"totalMemoryMb\""));
  EXPECT_LT(reply.find("\"userDataDir\""), reply.find("\"defaultInstallDir\""));
  EXPECT_EQ(info["version"], "0.4.5");
  EXPECT_EQ(info["platform"], "win32");
  EXPECT_EQ(info["arch"], "x64");
  // Only a floor is checked for totalMemoryMb, not an exact value.
  EXPECT_GE(info["totalMemoryMb"].get<std::uint64_t>(), 2048u);
  EXPECT_EQ(info["userDataDir"], (dir / "VexaLauncher").string());
  EXPECT_EQ(info["defaultInstallDir"], (dir / "VexaLauncher" / "gamedata").string());
  // The words for this build's copies come from the system it runs on, not the fixed one.
  EXPECT_EQ(info["installModeLabels"],
            nlohmann::json::parse(
                R"j({"portable":"Portable (.AppImage)","installer":"Установленный","manual":"Ручной / Dev"})j"));
}

TEST_F(CommandsTest, LogsGetAnswersTheBufferOldestFirst) {
  dispatcher->state().service.logger->log_info("a", "первая");
  dispatcher->state().service.logger->log_error("b", "вторая");
  auto entries = value_of(call(*dispatcher, "logs_get"));
  // The buffer may already hold lines written during setup, so only the last two entries are
  // checked.
  ASSERT_GE(entries.size(), 2u);
  auto n = entries.size();
  EXPECT_EQ(entries[n - 2]["message"], "первая");
  EXPECT_EQ(entries[n - 1]["level"], "error");
  EXPECT_EQ(entries[n - 1]["scope"], "b");
}

TEST_F(CommandsTest, WindowCommandsActOnTheMainWindow) {
  EXPECT_EQ(call(*dispatcher, "window_minimize").text, R"({"ok":true,"value":null})");
  EXPECT_EQ(call(*dispatcher, "window_is_maximized").text, R"({"ok":true,"value":false})");
  // Fixed mode: the toggle answers null and leaves the window alone.
  app.main->take_actions();
  EXPECT_EQ(call(*dispatcher, "window_toggle_maximize").text, R"({"ok":true,"value":null})");
  EXPECT_TRUE(app.main->take_actions().empty());
  // Resizable mode: maximise, then restore.
  app.main->maximizable = true;
  call(*dispatcher, "window_toggle_maximize");
  EXPECT_EQ(call(*dispatcher, "window_is_maximized").text, R"({"ok":true,"value":true})");
  call(*dispatcher, "window_toggle_maximize");
  EXPECT_EQ(call(*dispatcher, "window_is_maximized").text, R"({"ok":true,"value":false})");
  EXPECT_EQ(call(*dispatcher, "window_close").text, R"({"ok":true,"value":null})");
  EXPECT_EQ(app.main->take_actions().back(), "close");
}

TEST_F(CommandsTest, WindowFailuresBecomeTheirErrorsAndThemeFallsBackToLight) {
  // Failures of minimize and close become code unknown, with a title for each command and the
  // fake's message passed through unchanged.
  app.main->minimize_error = "нет окна";
  app.main->close_error = "не закрывается";
  EXPECT_EQ(call(*dispatcher, "window_minimize").text,
            R"({"ok":false,"error":{"code":"unknown","title":"Ошибка окна","message":"нет окна"}})");
  EXPECT_EQ(call(*dispatcher, "window_close").text,
            R"({"ok":false,"error":{"code":"unknown","title":"Ошибка закрытия окна","message":"не закрывается"}})");
  app.main->current_theme = WindowTheme::dark;
  EXPECT_EQ(call(*dispatcher, "theme_get_system").text, R"({"ok":true,"value":"dark"})");
  // A failed theme read answers light with ok true rather than an error.
  app.main->theme_error = true;
  EXPECT_EQ(call(*dispatcher, "theme_get_system").text, R"({"ok":true,"value":"light"})");
}

// "Main" differs from the accepted label only in case; a refused call must neither act on the
// window nor open a dialog, which the two checks after the loop confirm.
TEST_F(CommandsTest, GuardKeepsOtherWindowsAwayFromEveryCommand) {
  for (std::string name :
       {"app_info", "logs_get", "window_close", "window_minimize", "dialog_pick_java", "dialog_pick_directory",
        "theme_get_system", "window_is_maximized", "window_toggle_maximize"}) {
    auto reply = call(*dispatcher, name, json::Value::object(), "Main");
    EXPECT_NE(reply.text.find("Неизвестный источник вызова"), std::string::npos) << name;
  }
  EXPECT_TRUE(app.main->take_actions().empty());
  EXPECT_TRUE(app.dialogs.empty());
}

// The commands the page calls: the page reaches the native side only through the members
// of its bridge, each of which names its command (ui/src/lib/bridge.js).
std::vector<std::string> commands_the_page_calls() {
  // Any missing piece, whether an unset variable, an unreadable file or a table that is not found,
  // yields an empty list, which the test below turns into a failure.
  const char* source = std::getenv("VEXA_SOURCE_DIR");
  if (!source) return {};
  std::ifstream in(fs::path(source) / "ui/src/lib/bridge.js");
  // Reads the whole file; a stream that failed to open gives an empty string, so the finds below
  // fail and the function returns {}.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto begin = text.find("COMMAND_MEMBERS = Object.freeze({");
  // When begin is npos, this search also starts at npos and returns npos, so the single check
  // below covers both.
  const auto end = text.find("\n});", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string table = text.substr(begin, end - begin);
  // Captures the first single-quoted string after a `name: [` member, with any whitespace or
  // newline after the bracket; a member written another way is not matched.
  const std::regex member(R"(\w+: \[\s*'([^']+)')");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), member); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST_F(CommandsTest, EveryCommandThePageCallsIsRegistered) {
  const auto names = commands_the_page_calls();
  ASSERT_FALSE(names.empty()) << "no command found in the page's bridge";
  for (const auto& name : names) EXPECT_TRUE(dispatcher->has(name)) << name << " is called by the page";
}

TEST_F(CommandsTest, FolderPickerStartsWhereSomethingExists) {
  // Four answers are queued for the four calls below. Only the first call passes an existing
  // folder, so only its dialog gets a start.
  app.dialog_answers = {fs::path("/chosen/folder"), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(call(*dispatcher, "dialog_pick_directory", {{"defaultPath", dir.string()}}).text,
            R"({"ok":true,"value":"/chosen/folder"})");
  // Cancelled; absent and null behave the same; a missing path gives no start.
  EXPECT_EQ(call(*dispatcher, "dialog_pick_directory").text, R"({"ok":true,"value":null})");
  EXPECT_EQ(call(*dispatcher, "dialog_pick_directory", {{"defaultPath", nullptr}}).text, R"({"ok":true,"value":null})");
  call(*dispatcher, "dialog_pick_directory", {{"defaultPath", (dir / "missing").string()}});
  ASSERT_EQ(app.dialogs.size(), 4u);
  EXPECT_EQ(app.dialogs[0].title, "Выберите папку для сборок и данных Minecraft");
  EXPECT_EQ(app.dialogs[0].kind, DialogRequest::Kind::pick_folder);
  EXPECT_EQ(app.dialogs[0].owner_label, "main");
  EXPECT_EQ(app.dialogs[0].start, dir);
  // Dialogs 1 to 3, with no defaultPath, a null one, and a path that does not exist, all open
  // without a start folder.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(app.dialogs[i].start) << i;
}

TEST_F(CommandsTest, JavaPickerFiltersForTheJavaProgramAndALostAnswerIsNull) {
  app.dialog_answers = {fs::path("/opt/jdk/bin/java")};
  EXPECT_EQ(call(*dispatcher, "dialog_pick_java").text, R"({"ok":true,"value":"/opt/jdk/bin/java"})");
  ASSERT_EQ(app.dialogs.size(), 1u);
  EXPECT_EQ(app.dialogs[0].title, "Выберите исполняемый файл Java");
  EXPECT_EQ(app.dialogs[0].kind, DialogRequest::Kind::pick_file);
  ASSERT_EQ(app.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(app.dialogs[0].filters[0].name, "Java");
  EXPECT_EQ(app.dialogs[0].filters[0].patterns, std::vector<std::string>{"java"});
  EXPECT_FALSE(app.dialogs[0].start);
  // With drop_dialogs set, the fake never answers the dialog, and the command still replies ok
  // with a null value.
  app.drop_dialogs = true;
  EXPECT_EQ(call(*dispatcher, "dialog_pick_java").text, R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

class SettingsCommandsTest : public CommandsTest {};

TEST_F(SettingsCommandsTest, SettingsGetAnswersTheDefaultsAndTheSameRecordTwice) {
  auto first = call(*dispatcher, "settings_get");
  auto settings = value_of(first);
  EXPECT_EQ(settings["installDir"], (dir / "VexaLauncher" / "gamedata").string());
  EXPECT_EQ(settings["theme"], "system");
  // The second read returns the same bytes; the first read has already written settings.json with
  // the defaults.
  EXPECT_EQ(call(*dispatcher, "settings_get").text, first.text);
  EXPECT_TRUE(fs::exists(dir / "VexaLauncher" / "settings.json"));
}

TEST_F(SettingsCommandsTest, UpdateErrorsReachThePageUnchangedAndBadPatchesAreRejected) {
  // A value the settings check refuses (width 100, below 640) comes back as an ok:false envelope.
  // A patch that cannot be read (an unknown theme, or no patch at all) rejects the call itself
  // with the argument-error text.
  EXPECT_EQ(
      call(*dispatcher, "settings_update", {{"patch", {{"resolution", {{"width", 100u}}}}}}).text,
      R"({"ok":false,"error":{"code":"unknown","title":"Некорректная ширина окна","message":"Допустимо от 640 до 7680."}})");
  auto bad_theme = call(*dispatcher, "settings_update", {{"patch", {{"theme", "blue"}}}});
  EXPECT_TRUE(bad_theme.rejected);
  EXPECT_TRUE(bad_theme.text.starts_with("invalid args `patch` for command `settings_update`: ")) << bad_theme.text;
  EXPECT_EQ(call(*dispatcher, "settings_update").text,
            "invalid args `patch` for command `settings_update`: command settings_update missing required key patch");
}

TEST_F(SettingsCommandsTest, ResizableWindowInThePatchSwitchesTheWindowMode) {
  app.main->take_actions();
  auto saved = value_of(call(*dispatcher, "settings_update", {{"patch", {{"resizableWindow", true}}}}));
  EXPECT_EQ(saved["resizableWindow"], true);
  // Turning resizable on sets a minimum size, clears the maximum, then makes the window resizable
  // and maximizable, in that order. A patch without resizableWindow leaves the window untouched,
  // and turning it off ends with a resize to 1240x800.
  EXPECT_EQ(app.main->take_actions(),
            (std::vector<std::string>{"min 980x660", "max none", "resizable", "maximizable"}));
  value_of(call(*dispatcher, "settings_update", {{"patch", {{"autoJoinServer", true}}}}));
  EXPECT_TRUE(app.main->take_actions().empty());
  value_of(call(*dispatcher, "settings_update", {{"patch", {{"resizableWindow", false}}}}));
  EXPECT_EQ(app.main->take_actions().back(), "size 1240x800");
}

TEST_F(SettingsCommandsTest, StartUpMakesTheWindowResizableWhenTheSettingsSaySo) {
  value_of(call(*dispatcher, "settings_update",
                {{"patch", {{"resizableWindow", true}, {"autoCheckLauncherUpdates", false}}}}));
  // A second app on the same data folder. It leaves start_tasks at its default and passes a
  // FakeClock, so start-up reads the saved resizableWindow.
  testing::FakeApp second;
  test::FakeClock clock;
  SetupOptions options;
  options.data_dir = dir / "VexaLauncher";
  options.clock = &clock;
  setup_app(second, executor, options);
  // The window mode is applied by a start-up task on another thread, so the test polls the atomic
  // flag for up to five seconds.
  EXPECT_TRUE(test::poll_until([&] { return second.main->maximizable.load(); }, std::chrono::seconds(5)));
  executor.wait_idle();  // the start-up tasks report to `second`
}

class ProfileCommandsTest : public CommandsTest {
 protected:
  // Parses profiles.json anew on each call; nlohmann throws if the file is missing or not JSON, so
  // call it only after a write.
  nlohmann::json file() {
    std::ifstream in(dir / "VexaLauncher" / "profiles.json");
    return nlohmann::json::parse(in);
  }
};

TEST_F(ProfileCommandsTest, ProfilesRoundTripIntoTheFile) {
  EXPECT_EQ(call(*dispatcher, "profiles_get").text, R"({"ok":true,"value":{"profiles":[],"selectedId":null}})");
  // Reading the profiles does not create profiles.json, unlike settings_get, which writes
  // settings.json.
  EXPECT_FALSE(fs::exists(dir / "VexaLauncher" / "profiles.json"));

  // " Steve " is saved trimmed, and the new profile becomes the selected one.
  auto created = value_of(call(*dispatcher, "profiles_create", {{"name", " Steve "}}));
  ASSERT_EQ(created["profiles"].size(), 1u);
  const std::string id = created["profiles"][0]["id"];
  // The uuid is the same on every run, so it is compared as an exact string.
  EXPECT_EQ(created["profiles"][0]["uuid"], "5627dd98-e6be-3c21-b8a8-e92344183641");
  EXPECT_EQ(created["selectedId"], id);
  EXPECT_EQ(file()["profiles"][0]["name"], "Steve");

  // "steve" collides with "Steve", so the duplicate check ignores case, and the message echoes the
  // name as sent.
  EXPECT_EQ(
      call(*dispatcher, "profiles_create", {{"name", "steve"}}).text,
      R"({"ok":false,"error":{"code":"no-profile","title":"Профиль уже существует","message":"Профиль с именем «steve» уже создан."}})");
  auto renamed = value_of(call(*dispatcher, "profiles_rename", {{"id", id}, {"name", "Alex"}}));
  EXPECT_EQ(renamed["profiles"][0]["name"], "Alex");
  EXPECT_EQ(file()["profiles"][0]["name"], "Alex");
  // A rename without a name is rejected while the arguments are read, whereas an unknown id in
  // profiles_select is an ok:false envelope.
  EXPECT_TRUE(call(*dispatcher, "profiles_rename", {{"id", id}}).rejected);
  EXPECT_NE(call(*dispatcher, "profiles_select", {{"id", "nope"}}).text.find("Профиль не найден"), std::string::npos);

  // Another window's call leaves the file alone.
  auto before = file();
  EXPECT_NE(call(*dispatcher, "profiles_delete", {{"id", id}}, "other").text.find("Неизвестный источник вызова"),
            std::string::npos);
  EXPECT_EQ(file(), before);

  // Deleting the last profile also clears selectedId to null, both in the reply and in the file.
  EXPECT_EQ(call(*dispatcher, "profiles_delete", {{"id", id}}).text,
            R"({"ok":true,"value":{"profiles":[],"selectedId":null}})");
  EXPECT_TRUE(file()["profiles"].empty());
}

}  // namespace
}  // namespace vexa
