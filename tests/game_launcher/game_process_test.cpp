// The game's process with the real JDK: the stand-in game and agent, its output in the
// log, its exit and crash report, and the argument file that keeps the token out of the
// process list without lying in any folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "game_launcher/game_process.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/java_programs.h"
#include "support/kill_switch.h"
#include "support/refuse_calls.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vexa::game::GameStart;
using vexa::game::GameWatch;
using Strings = std::vector<std::string>;

GameStart game_in(const fs::path& dir, Strings jvm, Strings game_args, std::uint32_t major = 17) {
  GameStart s;
  s.java = vexa::test::jdk()->java;
  s.args = {"-javaagent:" + vexa::test::stand_in_agent_jar().string() + "=https://vexacraft.example/api/yggdrasil",
            "-cp", vexa::test::stand_in_game_jar().string()};
  s.args.insert(s.args.end(), jvm.begin(), jvm.end());
  s.args.push_back(vexa::test::kStandInGameClass);
  s.args.insert(s.args.end(), game_args.begin(), game_args.end());
  s.game_dir = dir;
  s.java_major = major;
  s.arg_file_folder = dir / ".vexalauncher";
  s.secrets = {"at-secret-token"};
  return s;
}

// Whether this process holds a file in memory open (the launcher's copy of one it handed over).
bool holds_memory_file() {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string().starts_with("/memfd:")) return true;
  }
  return false;
}

class GameProcess : public ::testing::Test {
 protected:
  GameProcess() {
    logger->set_listener([this](const vexa::LogEntry& e) {
      std::lock_guard lock(mutex);
      entries.push_back(e);
    });
  }

  void SetUp() override {
    if (!vexa::test::jdk()) GTEST_SKIP() << "no JDK on this machine";
  }

  GameStart game(Strings jvm, Strings game_args, std::uint32_t major = 17) {
    return game_in(dir.path(), std::move(jvm), std::move(game_args), major);
  }

  vexa::GameEvent run(const GameStart& start, std::int64_t launch_time = 0) {
    auto started = vexa::game::start_game(start, logger);
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    if (!started) return {};
    return vexa::game::watch_game_exit(**started, GameWatch{"pack", dir.path(), launch_time, logger});
  }

  std::vector<std::pair<std::string, std::string>> game_lines() {
    std::lock_guard lock(mutex);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : entries)
      if (e.scope == "minecraft") out.emplace_back(e.level, e.message);
    return out;
  }

  vexa::test::TempDir dir;
  std::shared_ptr<vexa::Logger> logger = std::make_shared<vexa::Logger>(vexa::RedactionSources{});
  std::mutex mutex;
  std::vector<vexa::LogEntry> entries;
};

TEST_F(GameProcess, ArgumentsReachTheGameExactlyThroughAnArgumentFileInNoFolder) {
  const Strings tricky = {"--username", "Player_alex",    "--accessToken", "at-secret-token",
                          "plain",      "two words",      "quote\"inside", R"(back\slash\)",
                          "'single'",   "#not-a-comment", "@not-a-file",   "Игрок",
                          "tab\there",  "line\nbreak",    "cr\rhere",      "",
                          "end"};
  const auto start = game({"-Dstandin.exit=0"}, tricky);
  const auto event = run(start);
  EXPECT_EQ(vexa::test::stand_in_arguments(dir.path()), tricky);
  EXPECT_EQ(vexa::test::stand_in_agent_argument(dir.path()), "https://vexacraft.example/api/yggdrasil");
  EXPECT_FALSE(fs::exists(start.arg_file_folder));
  EXPECT_EQ(event, (vexa::GameEvent{.pack_key = "pack", .state = "exited", .exit_code = 0}));
}

TEST_F(GameProcess, OutputFlowsIntoTheLogMaskedAndPastBadBytes) {
  const auto event =
      run(game({"-Dstandin.badutf8=true"}, {"--username", "Player_alex", "--accessToken", "at-secret-token"}));
  EXPECT_EQ(event.exit_code, 0);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"info", "Stand-in game for Player_alex"},
      {"info", "agent=https://vexacraft.example/api/yggdrasil"},
      {"info", "Session <скрыто> ready"},
      {"info", "windows line"},
      {"info", "bad \xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"info", "after bad bytes"},
      {"info", "Stopping!"},
  };
  auto lines = game_lines();
  std::vector<std::pair<std::string, std::string>> info, warn;
  for (auto& l : lines) {
    if (l.second.starts_with("Процесс Minecraft")) continue;
    (l.first == "info" ? info : warn).push_back(l);
  }
  EXPECT_EQ(info, expected);
  EXPECT_EQ(warn, (std::vector<std::pair<std::string, std::string>>{{"warn", "stand-in warning"}}));
  EXPECT_EQ(lines.back(),
            (std::pair<std::string, std::string>{"info", "Процесс Minecraft (pack) завершился с кодом Some(0)"}));
}

TEST_F(GameProcess, TheGamesOwnWarningsAndErrorsOnStandardOutputKeepTheirLevel) {
  run(game({"-Dstandin.print=[12:00:00] [Render thread/WARN]: Missing sound|[12:00:01] [main/ERROR]: Broken mod|"
            "[12:00:02] [main/INFO]: Loaded"},
           {}));
  std::vector<std::pair<std::string, std::string>> printed;
  for (auto& l : game_lines())
    if (l.second.starts_with("[12:")) printed.push_back(l);
  EXPECT_EQ(printed, (std::vector<std::pair<std::string, std::string>>{
                         {"warn", "[12:00:00] [Render thread/WARN]: Missing sound"},
                         {"error", "[12:00:01] [main/ERROR]: Broken mod"},
                         {"info", "[12:00:02] [main/INFO]: Loaded"}}));
}

TEST_F(GameProcess, UncleanExitCarriesTheFreshCrashReport) {
  // A report from an earlier game is no news; a clean exit searches for none.
  vexa::test::write_file(dir / "crash-reports" / "crash-earlier-client.txt", "old");
  fs::last_write_time(dir / "crash-reports" / "crash-earlier-client.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto launch_time = vexa::game::launch_time_of(std::chrono::system_clock::now());

  auto clean = run(game({"-Dstandin.crash=clean"}, {}), launch_time);
  EXPECT_EQ(clean, (vexa::GameEvent{.pack_key = "pack", .state = "exited", .exit_code = 0}));

  auto crashed = run(game({"-Dstandin.crash=boom", "-Dstandin.exit=3"}, {}), launch_time);
  EXPECT_EQ(crashed.exit_code, 3);
  ASSERT_TRUE(crashed.crash_report);
  // Both fresh reports share their second at best; the newer or the first listed wins.
  EXPECT_TRUE(crashed.crash_report->starts_with("---- Minecraft Crash Report ----")) << *crashed.crash_report;
  EXPECT_TRUE(crashed.crash_report_path->starts_with((dir / "crash-reports" / "crash-").string()));
  EXPECT_EQ(game_lines().back().second, "Процесс Minecraft (pack) завершился с кодом Some(3)");

  fs::remove_all(dir / "crash-reports");
  vexa::test::write_file(dir / "crash-reports" / "crash-earlier-client.txt", "old");
  fs::last_write_time(dir / "crash-reports" / "crash-earlier-client.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto without = run(game({"-Dstandin.exit=1"}, {}), launch_time);
  EXPECT_EQ(without, (vexa::GameEvent{.pack_key = "pack", .state = "exited", .exit_code = 1}));
}

// Java that gives up before the game's first line is no crash: the exit carries Java's
// own reason, and no crash report is looked for.
TEST_F(GameProcess, JavaThatGivesUpBeforeTheGameIsToldApartFromACrash) {
  struct Case {
    Strings jvm;
    std::string reason;  // the start of the line quoted
  };
  const Case cases[] = {
      {{"-Xfoo"}, "Unrecognized option: -Xfoo"},
      {{"-XX:+UseConcMarkSweepGC"}, "Unrecognized VM option 'UseConcMarkSweepGC'"},
      {{"-XX:+UseParallelOldGC"}, "Unrecognized VM option 'UseParallelOldGC'"},
      {{"-Dx=a", "b"}, "Error: Could not find or load main class b"},  // a value cut at its blank
      {{"-Xmx99999999G"}, "Could not reserve enough space for "},
  };
  // A report left by a game that ran earlier is not about this start.
  vexa::test::write_file(dir / "crash-reports" / "crash-earlier-client.txt", "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto event = run(game(c.jvm, {}));
    EXPECT_EQ(event.exit_code, 1);
    EXPECT_FALSE(event.crash_report);
    ASSERT_TRUE(event.start_error);
    EXPECT_EQ(event.start_error->code, vexa::ErrorCode::launch_failed);
    EXPECT_EQ(event.start_error->title, "Java не запустилась");
    EXPECT_TRUE(event.start_error->message.starts_with("Java сообщила: «" + c.reason)) << event.start_error->message;
    EXPECT_TRUE(event.start_error->message.ends_with("»")) << event.start_error->message;
    EXPECT_EQ(event.start_error->hint,
              "Проверьте дополнительные JVM-аргументы (в настройках и в параметрах сборки) и выбранную Java. "
              "Весь вывод Java — в консоли.");
  }

  // A game that ran and failed, with or without a report, is a crash as before.
  auto crashed = run(game({"-Dstandin.exit=1"}, {}));
  EXPECT_EQ(crashed,
            (vexa::GameEvent{.pack_key = "pack",
                             .state = "exited",
                             .exit_code = 1,
                             .crash_report = "old",
                             .crash_report_path = (dir / "crash-reports" / "crash-earlier-client.txt").string()}));
}

TEST_F(GameProcess, JavaEightGetsItsArgumentsOnTheCommandLine) {
  const Strings args = {"--accessToken", "at-secret-token", "x y"};
  const auto start = game({}, args, 8);
  run(start);
  EXPECT_EQ(vexa::test::stand_in_arguments(dir.path()), args);
  EXPECT_FALSE(fs::exists(start.arg_file_folder));
}

// Java is handed a file in memory that nobody can change, which it reads after the
// launcher has let go of its own copy.
TEST_F(GameProcess, JavaReadsASealedFileInMemoryThatTheLauncherHasLetGo) {
  const fs::path gate = dir / "go";
  const auto java = vexa::test::write_script(
      dir / "bin" / "java", "while ! test -e '" + gate.string() +
                                "'; do sleep 0.01; done\n"
                                "f=\"${1#@}\"\necho \"$1\"\nreadlink \"$f\"\ntr '\\n' '|' < \"$f\"\necho\n"
                                "(echo x >> \"$f\") 2>/dev/null && echo changed || echo unchanged\n");
  auto start = game({}, {});
  start.java = java;
  start.args = {"a b", "c\"d"};
  auto game = vexa::game::start_game(start, logger);
  ASSERT_TRUE(game);
  EXPECT_FALSE(holds_memory_file());
  vexa::test::write_file(gate, "");
  vexa::game::watch_game_exit(**game, GameWatch{"pack", dir.path(), 0, logger});
  std::vector<std::string> lines;
  for (const auto& l : game_lines())
    if (l.first == "info") lines.push_back(l.second);
  EXPECT_EQ(lines, (Strings{"@/proc/self/fd/100", "/memfd:vexalauncher (deleted)", R"("a b"|"c\"d"|)", "unchanged",
                            "Процесс Minecraft (pack) завершился с кодом Some(0)"}));
}

// A wrapper between the launcher and Java that closes the file it was handed stops Java
// before the game: no bare exit code, no crash report, and the player reads what closed
// it and what to do, not a hint at the JVM arguments.
TEST_F(GameProcess, AWrapperThatClosesTheArgumentFileIsAJavaThatDidNotStart) {
  auto start = game({}, {"--accessToken", "at-secret-token"});
  // POSIX shells name only descriptors 0 to 9 in a redirection; bash names any.
  start.java = vexa::test::write_script(dir / "bin" / "java", "exec bash -c 'exec \"$0\" \"$@\" 100<&-' '" +
                                                                  vexa::test::jdk()->java.string() + "' \"$@\"\n");
  vexa::test::write_file(dir / "crash-reports" / "crash-earlier-client.txt", "old");
  const auto event = run(start);
  EXPECT_EQ(event.exit_code, 1);
  EXPECT_FALSE(event.crash_report);
  ASSERT_TRUE(event.start_error);
  EXPECT_EQ(event.start_error->code, vexa::ErrorCode::launch_failed);
  EXPECT_EQ(event.start_error->title, "Java не получила аргументы запуска");
  EXPECT_EQ(event.start_error->message,
            "Программа между лаунчером и Java (обёртка вроде sudo или firejail) закрыла дескриптор 100, "
            "через который Java получает аргументы запуска. "
            "Java сообщила: «Error: could not open `/proc/self/fd/100'»");
  EXPECT_EQ(event.start_error->hint,
            "Укажите в настройках (или в параметрах сборки) саму Java — файл bin/java в её папке — "
            "либо настройте обёртку так, чтобы она передавала Java открытый дескриптор 100.");
}

TEST_F(GameProcess, JavaThatCannotStartFailsClearly) {
  auto start = game({}, {});
  start.java = dir / "no-such-java";
  auto started = vexa::game::start_game(start, logger);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, vexa::ErrorCode::launch_failed);
  EXPECT_EQ(started.error().title, "Не удалось запустить Minecraft");
  EXPECT_TRUE(started.error().message.starts_with("Ошибка запуска процесса Java: ")) << started.error().message;
  EXPECT_EQ(started.error().hint, "Проверьте выбранную версию Java и свободный объём оперативной памяти.");
  EXPECT_FALSE(holds_memory_file());
}

// The user's own folder in memory as a session names it: the child's XDG_RUNTIME_DIR.
void use_runtime_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// A start that could not hand Java its arguments, as the report's lines.
std::string refused_start(const GameStart& start, const std::shared_ptr<vexa::Logger>& logger) {
  auto refused = vexa::game::start_game(start, logger);
  if (refused) return "started\n";
  const auto& e = refused.error();
  return std::string(vexa::error_code_text(e.code)) + "\n" + e.title + "\n" + e.message + "\n" + e.hint.value_or("");
}

// A start's failure to hand Java its arguments as the player reads it, and what the log
// says of it.
std::string refused_start_and_log(const GameStart& start) {
  auto logger = std::make_shared<vexa::Logger>(vexa::RedactionSources{});
  std::string report = refused_start(start, logger);
  for (const auto& entry : logger->recent_log_entries())
    report += "\n" + entry.level + " " + entry.scope + ": " + entry.message;
  return report;
}

// Without files in memory the arguments lie in an unnamed file of the user's own folder
// in memory, else of the instance's service folder, which keeps no name of it; where
// that cannot be made either, the start stops with a clear error. Told by a child
// process, the only one the refusal holds for.
TEST(GameProcessWithoutMemoryFiles, ArgumentsLieUnnamedInTheUsersFolderInMemoryOrTheServiceFolderElseTheStartStops) {
  if (!vexa::test::jdk()) GTEST_SKIP() << "no JDK on this machine";
  const auto memory = vexa::test::memory_folder();
  if (!memory) GTEST_SKIP() << "no folder in memory on this system";
  vexa::test::TempDir dir;
  vexa::test::TempDir in_memory(*memory);
  const Strings args = {"--accessToken", "at-secret-token", "x y"};
  const GameStart start = game_in(dir.path(), {}, args);
  vexa::test::write_file(dir / "not-a-folder", "");
  const int status = vexa::test::run_in_child([&] {
    if (!vexa::test::refuse_calls({vexa::test::no_memory_files()})) ::_exit(2);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string report;
    auto logger = std::make_shared<vexa::Logger>(vexa::RedactionSources{});
    auto run = [&](const GameStart& s) {
      auto game = vexa::game::start_game(s, logger);
      if (!game) return std::string("not started\n");
      const auto event = vexa::game::watch_game_exit(**game, GameWatch{"pack", dir.path(), 0, logger});
      return "exit " + std::to_string(event.exit_code.value_or(-1)) + ", arguments " +
             (vexa::test::stand_in_arguments(dir.path()) == args ? "whole" : "missing") + "\n";
    };
    report += run(start);
    report += "names " + std::to_string(vexa::test::names_in(start.arg_file_folder).size()) + "\n";

    fs::remove_all(start.arg_file_folder);
    fs::remove(dir / "stand-in-args.bin");
    use_runtime_folder(in_memory / "runtime");
    report += run(start);
    report += fs::exists(start.arg_file_folder) ? "service folder made\n" : "no service folder\n";

    ::unsetenv("XDG_RUNTIME_DIR");
    GameStart nowhere = start;
    nowhere.arg_file_folder = dir / "not-a-folder" / ".vexalauncher";
    report += refused_start(nowhere, logger);
    vexa::test::write_file(dir / "report", report);
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system lets no filter refuse a call";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vexa::test::read_file(dir / "report"),
            "exit 0, arguments whole\nnames 0\n"
            "exit 0, arguments whole\nno service folder\n"
            "launch-failed\nНе удалось запустить Minecraft\n"
            "Не удалось передать Java аргументы запуска: не удалось создать папку «" +
                (dir / "not-a-folder" / ".vexalauncher").string() +
                "»: на её пути стоит файл, а не папка.\n"
                "Уберите этот файл или выберите в настройках другую папку установки и нажмите «Повторить».");
}

// Where no folder takes an unnamed file either, the player reads why in Russian and what
// to do, whether the session names a folder in memory or not: a file system that holds
// none (NFS, FAT32, exFAT, NTFS through FUSE) or is mounted read-only, a full disk, no
// right to write, no memory, too many open files, a folder gone, a failing disk, a loop
// of links, a call the system refuses, anything else. The system's own words go to the
// log alone.
TEST(GameProcessWithoutMemoryFiles, AFolderThatTakesNoUnnamedFileIsNamedWithWhatToDo) {
  if (!vexa::test::jdk()) GTEST_SKIP() << "no JDK on this machine";
  const auto memory = vexa::test::memory_folder();
  if (!memory) GTEST_SKIP() << "no folder in memory on this system";
  vexa::test::TempDir dir;
  vexa::test::TempDir in_memory(*memory);
  const GameStart start = game_in(dir.path(), {}, {"--accessToken", "at-secret-token"});
  const std::string folder = start.arg_file_folder.string();
  struct Case {
    int error;
    bool runtime_folder;  // XDG_RUNTIME_DIR names one
    std::string cause;
    std::string hint;
  };
  const std::string other_file_system =
      "Выберите в настройках папку установки на диске с файловой системой Linux "
      "(ext4, btrfs или xfs) и нажмите «Повторить».";
  const Case cases[] = {
      {EOPNOTSUPP, false,
       "файловая система папки «" + folder + "» не хранит безымянных файлов (так бывает с NFS, FAT32, exFAT и NTFS).",
       other_file_system},
      {EOPNOTSUPP, true,
       "файловая система папки «" + folder + "» не хранит безымянных файлов (так бывает с NFS, FAT32, exFAT и NTFS).",
       other_file_system},
      {EROFS, false, "файловая система папки «" + folder + "» подключена только для чтения.",
       "Подключите её заново с правом записи (если это раздел Windows — полностью выключите Windows, без "
       "гибернации и быстрого запуска) или выберите в настройках папку установки на другом диске и нажмите "
       "«Повторить»."},
      {ENOSPC, false, "на диске с папкой «" + folder + "» нет свободного места.",
       "Освободите место на этом диске и нажмите «Повторить»."},
      {EACCES, false, "нет права записи в папку «" + folder + "».",
       "Дайте своей учётной записи право записи в папку установки или выберите в настройках другую и нажмите "
       "«Повторить»."},
      {ENOMEM, false, "не хватает оперативной памяти.", "Закройте лишние программы и нажмите «Повторить»."},
      {EMFILE, false, "лаунчер открыл столько файлов, сколько система разрешает одной программе.",
       "Перезапустите лаунчер и снова нажмите «Играть»."},
      {ENFILE, false, "в системе открыто слишком много файлов.", "Закройте лишние программы и нажмите «Повторить»."},
      {ENOENT, false,
       "папка «" + folder + "» пропала, пока в ней создавался файл (её удалила или переместила другая программа).",
       "Нажмите «Повторить»: лаунчер создаст папку заново."},
      {EIO, false, "ошибка ввода-вывода на диске с папкой «" + folder + "»: диск или его подключение неисправны.",
       "Проверьте диск (кабель, подключение, проверку ошибок) или выберите в настройках папку установки на другом "
       "диске и нажмите «Повторить»."},
      {ELOOP, false, "на пути к папке «" + folder + "» ссылки замыкаются в круг.",
       "Уберите лишнюю ссылку на этом пути или выберите в настройках другую папку установки и нажмите "
       "«Повторить»."},
      {ENOSYS, false,
       "система не выполняет вызов, которым создаётся файл (так бывает в песочнице, запрещающей "
       "системные вызовы).",
       "Запустите лаунчер вне такой песочницы или разрешите ей этот вызов и нажмите «Повторить»."},
      // Any other answer (here a network file system's time-out) is not put in English words either.
      {ETIMEDOUT, false, "система отказала в создании файла в папке «" + folder + "» (её ответ — в консоли лаунчера).",
       "Проверьте папку установки в настройках и нажмите «Повторить»."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + (c.runtime_folder ? ", a folder in memory named" : ""));
    const int status = vexa::test::run_in_child([&] {
      if (!vexa::test::refuse_calls({vexa::test::no_memory_files(), vexa::test::no_unnamed_files(c.error)})) ::_exit(2);
      if (c.runtime_folder) use_runtime_folder(in_memory / "runtime");
      else ::unsetenv("XDG_RUNTIME_DIR");
      vexa::test::write_file(dir / "report", refused_start_and_log(start));
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system lets no filter refuse a call";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(vexa::test::read_file(dir / "report"),
              "launch-failed\nНе удалось запустить Minecraft\n"
              "Не удалось передать Java аргументы запуска: " +
                  c.cause + "\n" + c.hint + "\nerror minecraft: Не удалось создать файл аргументов Java в папке «" +
                  folder + "»: " + std::generic_category().message(c.error));
  }
  EXPECT_FALSE(vexa::test::stand_in_arguments(dir.path()));
}

TEST(GameLogLine, IsTrimmedOfItsCarriageReturnAndSkippedWhenBlank) {
  const Strings secrets{"tok123"};
  EXPECT_EQ(vexa::game::game_log_line("  text \r", secrets), "  text ");
  EXPECT_EQ(vexa::game::game_log_line(" \t\r", secrets), std::nullopt);
  EXPECT_EQ(vexa::game::game_log_line("", secrets), std::nullopt);
  EXPECT_EQ(vexa::game::game_log_line("a tok123 b tok123", secrets), "a <скрыто> b <скрыто>");
  EXPECT_EQ(vexa::game::game_log_line("\xc3", secrets), "\xEF\xBF\xBD");
}

TEST(GameLogLine, LevelFromTheGamesOwnLineHeader) {
  struct Case {
    std::string_view line;
    std::string_view out;  // on standard output
    std::string_view err;  // on standard error
  };
  const Case cases[] = {
      {"[12:00:00] [Render thread/WARN]: Missing sound", "warn", "warn"},
      {"[Render_thread/WARN]: x", "warn", "warn"},
      {"[12:00:00] [main/ERROR]: boom", "error", "error"},
      {"[12:00:00] [Server thread/FATAL]: boom", "error", "error"},
      {"[12:00:00] [main/INFO]: fine", "info", "warn"},
      {"[12:00:00] [main/DEBUG] [mixin/]: detail", "info", "warn"},
      // A level only somewhere in the text, or in a third bracket, is the game's words.
      {"Loaded 3 mods [main/WARN]", "info", "warn"},
      {"[12:00:00] [main/INFO] [x/WARN]: y", "info", "warn"},
      {"[main/warn]: lower case is not a level", "info", "warn"},
      {"   at java.base/Thread.run", "info", "warn"},
      {"[WARN]", "info", "warn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexa::game::game_line_level(c.line, "info"), c.out) << c.line;
    EXPECT_EQ(vexa::game::game_line_level(c.line, "warn"), c.err) << c.line;
  }
}

TEST(LaunchTime, IsTwoSecondsBeforeTheStartAndNeverNegative) {
  using namespace std::chrono;
  EXPECT_EQ(vexa::game::launch_time_of(system_clock::time_point(seconds(1'700'000'000) + milliseconds(900))),
            1'699'999'998);
  EXPECT_EQ(vexa::game::launch_time_of(system_clock::time_point(seconds(1))), 0);
  EXPECT_EQ(vexa::game::launch_time_of(system_clock::time_point(seconds(-5))), 0);
}

}  // namespace
