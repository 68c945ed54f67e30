// The probe of one Java executable: the version text and its major, and what becomes
// of executables that are missing, not programs, silent, odd or hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "java_manager/java_info.h"
#include "support/cancel_promptly.h"
#include "support/files.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Surrounding whitespace, including no-break and ideographic spaces, is ignored, and so are
// suffixes such as -ea or +3 after the leading number. Text with no leading digit, such as "abc"
// or "-17", gives nullopt. The accepted range is exactly that of uint32: 4294967295 is taken and
// one more is refused.
TEST(ParseJavaMajor, OldAndNewNumbering) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"17.0.9", 17},
      {"21", 21},
      {"1.8.0_392", 8},
      {"9", 9},
      {"1.7.0_80", 1},
      {"1.8", 8},
      {" 1.8.0", 1},
      {" 17.0.1 ", 17},
      {"\u00a025-ea\u3000", 25},
      {"22-ea+3", 22},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-17", std::nullopt},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
  };
  // The text is streamed so that a failure names its case.
  for (const auto& [text, major] : cases) EXPECT_EQ(parse_java_major(text), major) << text;
}

// Only the lowercase word "version" counts, and any whitespace, including a no-break space, may
// sit before the quote. Among several matches the first wins, so stdout's 11 beats stderr's 17. An
// empty quote, a missing quote or "Version" gives nullopt.
TEST(FindVersionText, FirstQuotedVersionAfterTheWord) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime", "17.0.15"},
      {"\njava version \"1.8.0_392\"", "1.8.0_392"},
      {"version\t\n \"21\"", "21"},
      {"version\u00a0\"21\"", "21"},
      {"out version \"11\"\nerr version \"17\"", "11"},
      {"version \"\"", std::nullopt},
      {"version17", std::nullopt},
      {"Version \"17\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, version] : cases) EXPECT_EQ(find_version_text(output), version) << output;
}

TEST(ProbeJava, OutcomesOfStandInPrograms) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  fs::create_directories(dir / "folder");
  test::write_file(dir / "plain-file", "not a program");
  // Marked as a program, but no kind of program the system knows how to start.
  test::write_file(dir / "no-program", "not a program");
  // Only the execute bit is added, so starting it fails in the system's loader rather than on
  // permissions.
  fs::permissions(dir / "no-program", fs::perms::owner_exec, fs::perm_options::add);
  test::write_script(dir / "silent", "exit 0");
  test::write_script(dir / "odd", "echo 'openjdk version \"early-access\"'");
  test::write_script(dir / "stderr-only", "echo 'openjdk version \"1.8.0_392\"' >&2");
  test::write_script(dir / "both", "echo 'java version \"11.0.2\"'; echo 'openjdk version \"17.0.1\"' >&2");
  test::write_script(dir / "fails", "echo 'openjdk version \"21.0.2\" 2024-01-16' >&2; exit 3");
  test::write_script(dir / "sub/java", "echo 'openjdk version \"17.0.9\"' >&2");

  const std::string no_version_hint =
      "Выберите корректный исполняемый файл Java или включите автоматическую установку.";
  const std::string choose_java_hint =
      "Выберите сам файл java в папке bin установленной Java или переключитесь на автоматическую Java.";
  struct Case {
    std::string path;
    std::string shown;  // the path as answered and quoted
    std::optional<JavaInfoView> info;
    std::string title;
    std::string message;  // the whole message, or its start up to the system's own text after "("
    std::optional<std::string> hint;
  };
  // The last case shows the path is normalised before probing, and the normalised form is both
  // quoted and returned.
  const std::vector<Case> cases = {
      {d + "/missing",
       d + "/missing",
       {},
       "Файл Java не найден",
       "Исполняемый файл «" + d + "/missing» не существует.",
       "Выберите правильный файл java.exe / java или переключитесь на автоматическую Java."},
      {d + "/folder",
       d + "/folder",
       {},
       "Не удалось проверить Java",
       "Ошибка запуска «" + d + "/folder»: это папка, а не файл программы.",
       choose_java_hint},
      {d + "/plain-file",
       d + "/plain-file",
       {},
       "Не удалось проверить Java",
       "Ошибка запуска «" + d +
           "/plain-file»: у файла нет права на запуск (он не отмечен как исполняемый или лежит на диске, с "
           "которого запуск программ запрещён).",
       "Разрешите запуск этого файла (chmod +x) или выберите другой файл java — либо переключитесь на "
       "автоматическую Java."},
      {d + "/no-program",
       d + "/no-program",
       {},
       "Не удалось проверить Java",
       "Ошибка запуска «" + d + "/no-program»: система не смогла запустить его как программу (",
       choose_java_hint},
      {d + "/silent",
       d + "/silent",
       {},
       "Не удалось проверить Java",
       "Файл «" + d + "/silent» не вернул версию Java.",
       no_version_hint},
      {d + "/odd", d + "/odd", {}, "Неизвестная версия Java", "Строка версии: early-access", std::nullopt},
      {d + "/stderr-only", d + "/stderr-only", JavaInfoView{d + "/stderr-only", "1.8.0_392", 8, false}, "", "", {}},
      {d + "/both", d + "/both", JavaInfoView{d + "/both", "11.0.2", 11, false}, "", "", {}},
      {d + "/fails", d + "/fails", JavaInfoView{d + "/fails", "21.0.2", 21, false}, "", "", {}},
      {d + "/folder/../sub/./java", d + "/sub/java", JavaInfoView{d + "/sub/java", "17.0.9", 17, false}, "", "", {}},
  };
  for (const auto& c : cases) {
    auto r = probe_java(c.path);
    if (c.info) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().text();
      EXPECT_EQ(*r, *c.info);
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, ErrorCode::java) << c.path;
    EXPECT_EQ(r.error().title, c.title) << c.path;
    // The "no-program" message ends with the system's own error text, so only its start, up to
    // "(", is compared.
    if (c.message.ends_with('(')) {
      EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.path;
    }
    EXPECT_EQ(r.error().hint, c.hint) << c.path;
  }
}

TEST(ProbeJava, HangingProgramIsStoppedAtTheTimeOut) {
  test::TempDir dir;
  // The script prints "version" with no quoted value and then sleeps 30 s, so only the time-out
  // can end the probe.
  const auto hanging = test::write_script(dir / "hangs", "echo 'openjdk version' >&2; sleep 30");
  const auto start = std::chrono::steady_clock::now();
  auto r = probe_java(hanging, CancelToken(), 300ms);
  // The 5 s bound sits well below the 30 s sleep, so passing proves the process was stopped rather
  // than waited for. The message shows 300 ms as "0.3 с".
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Не удалось проверить Java");
  EXPECT_EQ(r.error().message, "Файл «" + hanging.string() + "» не ответил за 0.3 с и был остановлен.");

  // Cancellation kills it as well, long before the time-out.
  CancelToken token;
  // The probe runs on another thread with its default time-out, so only the token can end it
  // early. The 100 ms sleep lets the process start before the cancel.
  auto job = std::async(std::launch::async, [&] { return probe_java(hanging, token); });
  std::this_thread::sleep_for(100ms);
  auto cancelled = test::cancel_promptly(token, job);
  ASSERT_FALSE(cancelled);
  // Cancellation must report ErrorCode::cancelled, not the java code of a failed probe.
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
}

// Needs a JDK 17 on PATH. A found java is reported as not managed, and its JSON keys come in the
// order path, version, majorVersion, managed.
TEST(ProbeJava, TheMachinesJdkIsJava17) {
  const auto java = test::find_on_path("java");
  ASSERT_TRUE(java) << "the machine's JDK is not on PATH";
  auto r = probe_java(*java);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->major_version, 17u);
  EXPECT_TRUE(r->version.starts_with("17")) << r->version;
  EXPECT_EQ(r->path, java->string());
  EXPECT_FALSE(r->managed);
  EXPECT_EQ(
      to_json(*r).dump(),
      nlohmann::ordered_json({{"path", r->path}, {"version", r->version}, {"majorVersion", 17}, {"managed", false}})
          .dump());
}

}  // namespace
}  // namespace vexa::java
