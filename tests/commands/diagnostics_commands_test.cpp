// diagnostics_export with a scripted save dialog: the report goes where the player
// chose, whole; a cancelled or lost dialog and a place that cannot be written leave
// nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/fake_app.h"
#include "lib/setup.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using testing::call;

// Lists every path under dir recursively and sorts them, so two listings compare equal whatever
// order the directory iterator returns.
std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class DiagnosticsExportTest : public ::testing::Test {
 protected:
  DiagnosticsExportTest() {
    SetupOptions options;
    options.data_dir = temp / "VexaLauncher";
    options.start_tasks = false;
    dispatcher.emplace(executor, app, setup_app(app, executor, options));
    commands::register_all_commands(*dispatcher);
    // The folder the dialog answers point into is created after setup, so the export always has an
    // existing folder to write to.
    fs::create_directories(out);
  }
  ~DiagnosticsExportTest() override { executor.wait_idle(); }

  test::TempDir temp;
  const fs::path out = temp / "chosen";
  TaskExecutor executor;
  testing::FakeApp app;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(DiagnosticsExportTest, SavesTheWholeReportWhereThePlayerChoseOverAnOlderFile) {
  const fs::path target = out / "report.json";
  // If the export did not truncate the old file, trailing x characters would remain after the
  // report and the JSON parse below would fail.
  test::write_file(target, std::string(100000, 'x'));  // longer than the report
  app.dialog_answers = {target};
  // On success the value is the chosen path as a JSON string.
  EXPECT_EQ(call(*dispatcher, "diagnostics_export").text, R"({"ok":true,"value":")" + target.string() + "\"}");

  ASSERT_EQ(app.dialogs.size(), 1u);
  const DialogRequest& d = app.dialogs[0];
  EXPECT_EQ(d.kind, DialogRequest::Kind::save_file);
  EXPECT_EQ(d.title, "Сохранить отчёт диагностики");
  EXPECT_EQ(d.owner_label, "main");
  EXPECT_EQ(d.file_name, "vexalauncher-diagnostics.json");
  EXPECT_FALSE(d.start);
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "JSON");
  EXPECT_EQ(d.filters[0].patterns, std::vector<std::string>{"*.json"});

  const auto report = nlohmann::json::parse(test::read_file(target));
  EXPECT_EQ(report["product"], "VexaLauncher");
  EXPECT_EQ(report["environment"]["launcherVersion"], "0.4.5");
  EXPECT_EQ(report["packs"], nlohmann::json::array());  // the catalogue has not been loaded
  EXPECT_EQ(report["profilesCount"], 0);
  // The chosen file is the only entry in the folder, so no temporary or partial file is left
  // beside it.
  EXPECT_EQ(listing(out), std::vector<fs::path>{target});
}

TEST_F(DiagnosticsExportTest, NothingIsWrittenWithoutAPlaceThatTakesTheFile) {
  test::write_file(out / "a-file", "x");
  struct Case {
    const char* name;
    DialogAnswer answer;
    bool lost = false;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, false, R"({"ok":true,"value":null})"},
      {"dialog lost", std::nullopt, true, R"({"ok":true,"value":null})"},
      {"under a file", out / "a-file" / "report.json", false, R"("code":"filesystem")"},
  };
  const auto before = listing(out);
  for (const auto& c : cases) {
    app.drop_dialogs = c.lost;
    // Each case queues a single answer; for the lost case, drop_dialogs means the dialog never
    // gets it.
    app.dialog_answers = {c.answer};
    const auto reply = call(*dispatcher, "diagnostics_export");
    EXPECT_NE(reply.text.find(c.expected), std::string::npos) << c.name << ": " << reply.text;
    // After every case the folder listing is unchanged, so a failed or cancelled export leaves
    // nothing partial behind.
    EXPECT_EQ(listing(out), before) << c.name;
  }
  // Another window gets the guard's answer, without a dialog.
  const auto dialogs = app.dialogs.size();
  const auto refused = call(*dispatcher, "diagnostics_export", json::Value::object(), "settings");
  EXPECT_NE(refused.text.find("Неизвестный источник вызова"), std::string::npos) << refused.text;
  EXPECT_EQ(app.dialogs.size(), dialogs);
}

}  // namespace
}  // namespace vexa
