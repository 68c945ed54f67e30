// The diagnostics report built from fixed inputs: every section, its member order,
// what is masked, and the newest log entries.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/report.h"
#include "log/logger.h"
#include "support/fake_clock.h"

namespace vexa::diagnostics {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Fixture that pins the clock to one instant, the platform to Linux x64 and total memory to 16384
// MB, with a logger given a home directory and a user name to mask.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    // generatedAt prints this instant in ISO 8601 with milliseconds and a Z suffix.
    clock.set_wall(std::chrono::sys_days{std::chrono::March / 1 / 2026} + 12h + 34min + 56s + 789ms);
    machine.platform = &platform::linux_x64_platform();
    machine.total_memory_mb = [] { return std::uint64_t{16384}; };
    machine.clock = &clock;
  }

  // Parses the report so tests compare structure; the exact text layout is checked separately in
  // the first test.
  json build(const ReportInputs& inputs) { return json::parse(build_diagnostics_report(inputs, logger, machine)); }

  // As the expected values show, the home path comes out as "~" and the user name as "<user>".
  Logger logger{RedactionSources{"/home/maxim", "maxim"}};
  test::FakeClock clock;
  ReportMachine machine;
};

TEST_F(ReportTest, HoldsEverySectionInByteOrderWithThePlayersTextsMasked) {
  ReportInputs in;
  in.version = "0.4.5";
  in.profiles_count = 2;
  storage::Settings& s = in.settings;
  s.theme = storage::Theme::dark;
  s.install_dir = "/home/maxim/Games/Vexa";
  // Planted secrets: a token query parameter and an access-token JVM property, both of which must
  // come out masked.
  s.catalog_url = "https://raw.githubusercontent.com/o/r/main/catalog.json?token=ghp_PLANTED";
  s.custom_repos = {{"Maxim/pack", "dev", "ForLauncher/pack.json"}, {"o/other", "main", "launcher/pack.json"}};
  // The uppercase path still maps to "~/jdk/bin/java", so matching the home directory ignores
  // case.
  s.java_path = "/HOME/MAXIM/jdk/bin/java";
  s.resolution = {1920, 1080, true};
  s.after_launch = storage::AfterLaunch::hide;
  s.extra_jvm_args = "-Xss4m -Dauth.accessToken=PLANTED";
  s.resizable_window = true;  // not part of the report
  // z_pack is set before A_pack, yet A_pack is listed first, since members appear in byte order.
  s.pack_overrides["z_pack"].memory_mb = 6144;
  // Inside a Windows path only the user name becomes "<user>"; the rest is kept, as it is not the
  // home directory.
  s.pack_overrides["A_pack"].java_path = "C:\\Users\\maxim\\jdk\\bin\\javaw.exe";
  s.pack_overrides["A_pack"].extra_jvm_args = "-Dx=1";

  catalog::PackView forge;
  // The key's user-name prefix becomes "<user>" in the report, as the repo in source does, while
  // the rest stays.
  forge.key = "maxim_pack__pack";
  forge.id = "pack";
  forge.source = {"maxim/pack", "dev", false};
  forge.name = "Сборка";
  forge.version = "2.0";
  forge.minecraft = "1.20.1";
  forge.loader = catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0");
  forge.installed_version = "1.0";
  forge.status = catalog::PackStatus::conflict;
  // The path in the message is masked to "~", and the hint does not appear in the reported
  // lastError.
  forge.last_error =
      with_hint(user_error(ErrorCode::integrity, "Файл повреждён", "Файл /home/maxim/Games/Vexa/a.jar изменён"),
                "Переустановите сборку");
  // Two conflicts give conflictsCount 2; only the count is reported, not the paths.
  forge.conflicts = {{"config/a.toml", catalog::ConflictKind::modified, true},
                     {"mods/b.jar", catalog::ConflictKind::untracked, false}};
  forge.warnings = {"Лишние файлы в /home/maxim/Games/Vexa/mods"};
  catalog::PackView vanilla;
  vanilla.key = "o_plain__plain";
  vanilla.id = "plain";
  vanilla.source = {"o/plain", "main", true};
  vanilla.name = "Plain";
  vanilla.version = "1.0";
  vanilla.minecraft = "1.21";
  in.packs = {forge, vanilla};
  // The managed Java under the home directory is shown with "~"; the system one is kept as is.
  in.java = {{"/home/maxim/Games/Vexa/runtimes/java-17/bin/java", "17.0.9", 17, true},
             {"/usr/lib/jvm/java-8/bin/java", "1.8.0_392", 8, false}};
  logger.log_warn("java", "Java не найдена в /home/maxim/jdk");
  // A JSON-shaped log message: the accessToken value is masked inside the string.
  logger.log_info("auth", R"({"accessToken":"PLANTED"})");
  // Entries are read before building so their timestamps can go into the expected report.
  const auto entries = logger.recent_log_entries();

  const std::string text = build_diagnostics_report(in, logger, machine);
  const json expected = {
      {"environment",
       {{"arch", "x86_64"},
        {"launcherVersion", "0.4.5"},
        {"os", "linux"},
        {"runtime", "GTK 3, WebKitGTK 4.1, C++23"},
        {"totalMemoryMb", 16384}}},
      {"generatedAt", "2026-03-01T12:34:56.789Z"},
      {"javaInstallations",
       {{{"majorVersion", 17},
         {"managed", true},
         {"path", "~/Games/Vexa/runtimes/java-17/bin/java"},
         {"version", "17.0.9"}},
        {{"majorVersion", 8}, {"managed", false}, {"path", "/usr/lib/jvm/java-8/bin/java"}, {"version", "1.8.0_392"}}}},
      {"logs",
       {{{"level", "warn"}, {"message", "Java не найдена в ~/jdk"}, {"scope", "java"}, {"ts", entries[0].ts}},
        {{"level", "info"}, {"message", R"({"accessToken":"<скрыто>"})"}, {"scope", "auth"}, {"ts", entries[1].ts}}}},
      {"note",
       "Отчёт не содержит секретов, токенов и персональных данных (имя пользователя и домашний каталог скрыты)."},
      {"packs",
       {{{"conflictsCount", 2},
         {"id", "pack"},
         {"installedVersion", "1.0"},
         {"key", "<user>_pack__pack"},
         {"lastError",
          {{"code", "integrity"}, {"message", "Файл ~/Games/Vexa/a.jar изменён"}, {"title", "Файл повреждён"}}},
         {"loader", {{"type", "forge"}, {"version", "47.2.0"}}},
         {"minecraft", "1.20.1"},
         {"name", "Сборка"},
         {"remoteVersion", "2.0"},
         {"source", {{"branch", "dev"}, {"official", false}, {"repo", "<user>/pack"}}},
         {"status", "conflict"},
         {"warnings", {"Лишние файлы в ~/Games/Vexa/mods"}}},
        {{"conflictsCount", 0},
         {"id", "plain"},
         {"installedVersion", nullptr},
         {"key", "o_plain__plain"},
         {"lastError", nullptr},
         {"loader", {{"type", "vanilla"}}},
         {"minecraft", "1.21"},
         {"name", "Plain"},
         {"remoteVersion", "1.0"},
         {"source", {{"branch", "main"}, {"official", true}, {"repo", "o/plain"}}},
         {"status", "not-installed"},
         {"warnings", json::array()}}}},
      {"product", "VexaLauncher"},
      {"profilesCount", 2},
      {"settings",
       {{"afterLaunch", "hide"},
        {"autoCheckLauncherUpdates", true},
        {"autoJoinServer", false},
        {"catalogUrl", "https://raw.githubusercontent.com/o/r/main/catalog.json?token=<скрыто>"},
        {"customRepos",
         {{{"branch", "dev"}, {"path", "ForLauncher/pack.json"}, {"repo", "<user>/pack"}},
          {{"branch", "main"}, {"path", "launcher/pack.json"}, {"repo", "o/other"}}}},
        {"defaultMemoryMb", nullptr},
        {"extraJvmArgs", "-Xss4m -Dauth.accessToken=<скрыто>"},
        {"fullVerifyOnLaunch", false},
        {"installDir", "~/Games/Vexa"},
        {"javaPath", "~/jdk/bin/java"},
        {"packOverrides",
         {{"A_pack",
           {{"extraJvmArgs", "-Dx=1"}, {"javaPath", "C:\\Users\\<user>\\jdk\\bin\\javaw.exe"}, {"memoryMb", nullptr}}},
          {"z_pack", {{"extraJvmArgs", nullptr}, {"javaPath", nullptr}, {"memoryMb", 6144}}}}},
        {"resolution", {{"fullscreen", true}, {"height", 1080}, {"width", 1920}}},
        {"theme", "dark"}}},
  };
  // Structural equality first, then the exact text below.
  EXPECT_EQ(json::parse(text), expected) << text;
  // Pretty-printed with two blanks, members of every object in byte order, Cyrillic as
  // it is, no line break at the end: exactly how a sorted JSON value prints.
  EXPECT_EQ(expected.dump(2), text);
  // No case variant of the user name, no /home prefix and no planted secret may remain anywhere in
  // the text.
  for (const char* hidden : {"maxim", "Maxim", "MAXIM", "/home", "PLANTED"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

TEST_F(ReportTest, KeepsTheNewest500LogEntriesOldestFirst) {
  // logged is how many entries are written, kept how many the report must hold, and first the
  // message of the oldest one kept.
  struct Case {
    int logged;
    std::size_t kept;
    std::string first;
  };
  // With 3000 logged, the newest 500 are m2500 to m2999; one more shifts the window to m2501, so
  // the limit is 500 and the oldest entries drop first.
  for (const Case& c : {Case{12, 12, "m0"}, Case{3000, 500, "m2500"}, Case{3001, 500, "m2501"}}) {
    // A new logger per case, so entries never carry over from an earlier case.
    Logger fresh{RedactionSources{}};
    for (int i = 0; i < c.logged; ++i) fresh.log_info("test", "m" + std::to_string(i));
    const auto report = json::parse(build_diagnostics_report({}, fresh, machine));
    ASSERT_EQ(report["logs"].size(), c.kept) << c.logged;
    EXPECT_EQ(report["logs"].front()["message"], c.first);
    // The last entry is always the newest message, m(logged-1).
    EXPECT_EQ(report["logs"].back()["message"], "m" + std::to_string(c.logged - 1));
  }
}

TEST_F(ReportTest, AnEmptyInstallationStillGivesEverySection) {
  // Before the catalogue has loaded and with no Java found; the descriptor names the system.
  for (const auto* platform : {&platform::linux_x64_platform(), &platform::windows_x64_platform()}) {
    machine.platform = platform;
    // Default inputs, and a logger nothing was written to, still give every section as an empty
    // array, an empty object, zero or null.
    const auto report = json::parse(build_diagnostics_report({}, logger, machine));
    EXPECT_EQ(report["environment"]["os"], std::string(platform->rule_os_name));
    EXPECT_EQ(report["environment"]["arch"], "x86_64");
    EXPECT_EQ(report["packs"], json::array());
    EXPECT_EQ(report["javaInstallations"], json::array());
    EXPECT_EQ(report["logs"], json::array());
    EXPECT_EQ(report["profilesCount"], 0);
    EXPECT_EQ(report["settings"]["packOverrides"], json::object());
    EXPECT_EQ(report["settings"]["javaPath"], nullptr);
  }
}

}  // namespace
}  // namespace vexa::diagnostics
