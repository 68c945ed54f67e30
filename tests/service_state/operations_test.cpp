#include "service_state/operations.h"

#include <atomic>
#include <barrier>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

Result<void> run_failing(OperationsMap& ops, RunningGames& games) {
  auto guard = begin_operation(ops, games, "pack");
  if (!guard) return fail(guard.error());
  return fail(ErrorCode::download_failed, "Сбой", "посреди работы");  // the guard goes with the return
}

TEST(OperationGuard, RefusesWhileTheGameRunsOrAnotherOperationIsUnderWay) {
  OperationsMap ops;
  RunningGames games;
  ASSERT_TRUE(games.add("playing"));
  EXPECT_FALSE(games.add("playing"));

  auto refused = begin_operation(ops, games, "playing");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), user_error(ErrorCode::busy, "Игра уже запущена",
                                        "Дождитесь завершения игры, прежде чем проверять или обновлять эту сборку."));

  auto first = begin_operation(ops, games, "pack");
  ASSERT_TRUE(first);
  auto second = begin_operation(ops, games, "pack");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), user_error(ErrorCode::busy, "Операция уже выполняется",
                                       "Дождитесь завершения текущей операции или нажмите «Отменить»."));
  EXPECT_TRUE(begin_operation(ops, games, "other-pack"));  // and released again at once
  EXPECT_TRUE(has_running_work(ops, games));
}

TEST(OperationGuard, ReleasedOnEveryWayOutAndCancellableByKey) {
  OperationsMap ops;
  RunningGames games;
  EXPECT_FALSE(has_running_work(ops, games));

  // After a failure.
  EXPECT_FALSE(run_failing(ops, games));
  EXPECT_TRUE(ops.empty());

  // After cancellation: the token found under the key is the operation's own.
  {
    auto guard = begin_operation(ops, games, "pack");
    ASSERT_TRUE(guard);
    EXPECT_FALSE(ops.cancel("another"));
    EXPECT_TRUE(ops.cancel("pack"));
    EXPECT_TRUE(guard->token().is_cancelled());
    EXPECT_FALSE(guard->token().check_cancelled());
  }
  EXPECT_FALSE(ops.contains("pack"));
  EXPECT_FALSE(ops.cancel("pack"));

  // A moved guard keeps the registration; only its last owner releases it.
  std::optional<OperationGuard> kept;
  {
    auto guard = begin_operation(ops, games, "pack");
    ASSERT_TRUE(guard);
    kept.emplace(std::move(*guard));
  }
  EXPECT_TRUE(ops.contains("pack"));
  kept.reset();
  EXPECT_FALSE(ops.contains("pack"));
  EXPECT_FALSE(has_running_work(ops, games));
}

TEST(OperationGuard, OfTwoBeginnersOnOnePackExactlyOneWins) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 4;
  OperationsMap ops;
  RunningGames games;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> winners{0};
    std::atomic<int> busy{0};
    std::barrier start(kThreads);
    std::barrier done(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        auto guard = begin_operation(ops, games, "pack");
        if (guard) ++winners;
        else if (guard.error().code == ErrorCode::busy) ++busy;
        done.arrive_and_wait();  // every guard lives until all have tried
      });
    }
    threads.clear();
    ASSERT_EQ(winners, 1) << "round " << round;
    ASSERT_EQ(busy, kThreads - 1);
    ASSERT_TRUE(ops.empty());
  }
}

TEST(OperationGuard, AGameStartingAndAnOperationBeginningNeverBothWin) {
  // The launcher marks a game as running only when no operation holds the pack; the
  // guard refuses while the game runs. Racing the two must never let both through.
  for (int round = 0; round < 200; ++round) {
    OperationsMap ops;
    RunningGames games;
    std::barrier start(2);
    std::optional<OperationGuard> guard;
    std::jthread game([&] {
      start.arrive_and_wait();
      games.add("pack");
    });
    start.arrive_and_wait();
    auto begun = begin_operation(ops, games, "pack");
    game.join();
    if (begun) {
      EXPECT_TRUE(ops.contains("pack"));
    } else {
      EXPECT_EQ(begun.error().title, "Игра уже запущена");
      EXPECT_TRUE(ops.empty());
    }
  }
}

}  // namespace
}  // namespace vexa
