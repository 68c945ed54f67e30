// A game's start and exit as the rest of the launcher sees them: the running set at
// once, then "pack:state" and "game:event" for each, always in the order they happened.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog_service/catalog_state.h"
#include "pack_service/game_status.h"
#include "pack_service/pack_state.h"
#include "pack_service/service_fixture.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

struct Published {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;

  void add(std::string what) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(what));
    }
    changed.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= n; });
    return seen;
  }
};

TEST(GameStatus, StartAndExitArePublishedInOrderEvenWhenTheGameEndsAtOnce) {
  for (int round = 0; round < 30; ++round) {
    test::TempDir dir;
    LauncherService service = test::service_for_tests(dir.path(), std::make_shared<Logger>(RedactionSources{}));
    catalog::PackView view;
    view.key = "pack";
    view.status = catalog::PackStatus::launching;
    view.installed_version = "1.0";
    service.catalog->lock()->index["pack"].view = view;

    // Kept alive by the sinks: the last publication may still be finishing when the test
    // has seen it.
    auto published = std::make_shared<Published>();
    service.sinks->pack_state.set([published](PackStateEvent e) {
      // A slow first publication would let a later one overtake it if they raced.
      if (e.status == catalog::PackStatus::running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      published->add("state:" + std::string(catalog::pack_status_text(e.status)));
    });
    service.sinks->game.set([published](GameEvent e) { published->add("game:" + e.state); });

    auto context = new_launch_context(view, service, "pack");
    on_game_status(context, GameEvent{.pack_key = "pack", .state = "started"});
    EXPECT_TRUE(service.running_games->contains("pack"));
    EXPECT_FALSE(begin_operation(service, "pack"));
    on_game_status(context, GameEvent{.pack_key = "pack", .state = "exited", .exit_code = 0});
    EXPECT_FALSE(service.running_games->contains("pack"));

    ASSERT_EQ(published->wait_for(4),
              (std::vector<std::string>{"state:running", "game:started", "state:ready", "game:exited"}));
    auto entry = find_pack_view(service, "pack");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->view.status, catalog::PackStatus::ready);
    EXPECT_EQ(entry->view.installed_version, "1.0");
  }
}

// Java that never started the game leaves the pack with its error, not "ready": the page
// shows why, and the main button offers another try.
TEST(GameStatus, AStartThatJavaRefusedLeavesThePackWithItsError) {
  test::TempDir dir;
  LauncherService service = test::service_for_tests(dir.path(), std::make_shared<Logger>(RedactionSources{}));
  catalog::PackView view;
  view.key = "pack";
  view.status = catalog::PackStatus::launching;
  service.catalog->lock()->index["pack"].view = view;
  auto published = std::make_shared<Published>();
  service.sinks->pack_state.set([published](PackStateEvent e) {
    published->add(std::string(catalog::pack_status_text(e.status)) + (e.last_error ? ":" + e.last_error->title : ""));
  });

  const UserError refused = user_error(ErrorCode::launch_failed, "Java не запустилась", "Java сообщила: «x»");
  auto context = new_launch_context(view, service, "pack");
  on_game_status(context, GameEvent{.pack_key = "pack", .state = "started"});
  on_game_status(context, GameEvent{.pack_key = "pack", .state = "exited", .exit_code = 1, .start_error = refused});
  ASSERT_EQ(published->wait_for(2), (std::vector<std::string>{"running", "error:Java не запустилась"}));
  EXPECT_FALSE(service.running_games->contains("pack"));
  auto entry = find_pack_view(service, "pack");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->view.last_error, refused);
}

}  // namespace
}  // namespace vexa
