#include "lib/shutdown.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

struct Work {
  AppState state;
  TaskExecutor executor{0, std::chrono::seconds(10)};

  Work() {
    state.service.logger = std::make_shared<Logger>(RedactionSources{});
    state.service.operations = std::make_shared<OperationsMap>();
    state.service.running_games = std::make_shared<RunningGames>();
  }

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

}  // namespace
}  // namespace vexa
