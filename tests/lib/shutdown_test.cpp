#include "lib/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "game_launcher/argument_files.h"
#include "game_launcher/game_process.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

struct Work {
  AppState state;
  TaskExecutor executor{0, std::chrono::seconds(10)};

  // `file_lifetime`: how long an argument file waits for its Java.
  explicit Work(std::chrono::milliseconds file_lifetime = game::kArgFileLifetime) {
    state.service.logger = std::make_shared<Logger>(RedactionSources{});
    state.service.operations = std::make_shared<OperationsMap>();
    state.service.running_games = std::make_shared<RunningGames>();
    state.service.argument_files = std::make_shared<game::ArgumentFiles>(records.path(), file_lifetime);
  }
  test::TempDir records;

  // An operation on the pack running on a worker; it ends once its token is set, or
  // (when it does not listen) once `let_go` is set.
  void run_operation(const std::string& key, bool listens, std::shared_future<void> let_go) {
    auto guard = begin_operation(*state.service.operations, *state.service.running_games, key);
    ASSERT_TRUE(guard);
    auto held = std::make_shared<OperationGuard>(std::move(*guard));
    ASSERT_TRUE(executor.spawn([held, listens, let_go] {
      while (!(listens && held->token().is_cancelled()) && let_go.wait_for(5ms) != std::future_status::ready) {
      }
    }));
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : state.service.logger->recent_log_entries()) out.push_back(e.level + " " + e.message);
    return out;
  }
};

// Running operations are told to stop and waited for; one that does not stop is waited
// for only as long as the limit, and the log tells which of the two it was.
TEST(FinishRunningWork, CancelsOperationsAndWaitsABoundedTime) {
  std::promise<void> release;
  const auto let_go = release.get_future().share();
  {
    Work work;
    work.run_operation("alpha", true, let_go);
    work.run_operation("beta", true, let_go);
    EXPECT_TRUE(finish_running_work(work.state, work.executor, 10s));
    EXPECT_TRUE(work.state.service.operations->empty());
    EXPECT_EQ(work.log_lines(), (std::vector<std::string>{"info Выход: отменены операции alpha, beta",
                                                          "info Выход: вся работа завершена"}));
  }
  Work stuck;
  stuck.run_operation("gamma", false, let_go);
  EXPECT_FALSE(finish_running_work(stuck.state, stuck.executor, 300ms));
  EXPECT_TRUE(stuck.state.service.operations->contains("gamma"));
  EXPECT_EQ(stuck.log_lines(), (std::vector<std::string>{"info Выход: отменены операции gamma",
                                                         "warn Выход: работа не завершилась за 300 мс"}));
  release.set_value();
  stuck.executor.wait_idle();
}

// A game started as Play starts it, by a "java" script that takes its time over the
// argument file (a slow disk, a wrapper) and then shows what it read; its exit is
// watched on a thread of its own, as Play's watcher does.
struct SlowJava {
  test::TempDir dir;
  std::filesystem::path arg_file = game::argument_file_of(dir.path());
  std::thread watcher;

  SlowJava(const Work& work, const std::string& before_reading) {
    game::GameStart start;
    start.java = test::write_script(dir / "java", before_reading + "\ncat \"${1#@}\" || echo unread\n");
    start.args = {"--accessToken", "at-secret"};
    start.game_dir = dir.path();
    start.java_major = 17;
    start.arg_file = arg_file;
    start.arg_files = work.state.service.argument_files;
    auto game = game::start_game(start, work.state.service.logger);
    EXPECT_TRUE(game) << (game ? "" : game.error().text());
    if (!game) return;
    watcher = std::thread([game = *game, logger = work.state.service.logger, folder = dir.path()] {
      (void)game::watch_game_exit(*game, game::GameWatch{"pack", folder, 0, logger});
    });
  }
  ~SlowJava() {
    if (watcher.joinable()) watcher.join();
  }
};

bool logged(const Work& work, const std::string& line) {
  const auto lines = work.log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The argument file holds the access token: the launcher's exit waits for Java to read
// it and removes it then, instead of leaving it behind for the game's detached watcher.
// It waits past the limit of the other work, up to the file's own bound: after "close"
// a Java that opens its file late still gets its arguments.
TEST(FinishRunningWork, WaitsForJavaToReadItsArgumentFileAndRemovesIt) {
  Work work;
  SlowJava java(work, "sleep 1");
  ASSERT_TRUE(std::filesystem::exists(java.arg_file));
  EXPECT_TRUE(finish_running_work(work.state, work.executor, 300ms));
  EXPECT_FALSE(std::filesystem::exists(java.arg_file));
  EXPECT_TRUE(work.state.service.argument_files->empty());
  java.watcher.join();
  EXPECT_TRUE(logged(work, "info \"--accessToken\"")) << testing::PrintToString(work.log_lines());
  EXPECT_TRUE(logged(work, "info Выход: вся работа завершена"));
  EXPECT_TRUE(test::names_in(work.records.path()).empty()) << "the paths handed over stay written down";
}

// A Java that has not read the file by its bound does not keep it alive: the file goes
// with the launcher, and the log says so.
TEST(FinishRunningWork, RemovesAnArgumentFileJavaHasNotReadInTime) {
  Work work(300ms);
  SlowJava java(work, "while ! test -e \"$(dirname \"$0\")/go\"; do sleep 0.05; done");
  EXPECT_FALSE(finish_running_work(work.state, work.executor, 10s));
  EXPECT_FALSE(std::filesystem::exists(java.arg_file));
  EXPECT_EQ(work.log_lines(),
            std::vector<std::string>{"warn Выход: Java не прочла файл аргументов игры вовремя, файл удалён"});
  test::write_file(java.dir / "go", "");
  java.watcher.join();
  EXPECT_TRUE(logged(work, "info unread")) << testing::PrintToString(work.log_lines());
}

}  // namespace
}  // namespace vexa
