/*
 * Exercises the pack-state helpers against a LauncherService from service_for_tests whose
 * catalogue index holds one entry under "o/p:pack". begin_operation admits one operation per pack
 * key and none while running_games lists that key. find_pack_view reads the index, and
 * publish_pack_state replaces an indexed entry's view and reports it on the pack_state sink, which
 * the fixture collects in order. instance_dir maps a key to a folder under the install directory's
 * instances and refuses keys that are not plain names.
 */
#include "pack_service/pack_state.h"

#include <gtest/gtest.h>

#include "log/logger.h"
#include "pack_service/service_fixture.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

class PackService : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  LauncherService service;
  std::vector<PackStateEvent> states;

  void SetUp() override {
    service = test::service_for_tests(dir.path(), logger);
    // Events are appended in arrival order, so a test can check both how many were published and
    // which came first.
    service.sinks->pack_state.set([this](PackStateEvent e) { states.push_back(std::move(e)); });
    catalog::CatalogIndexEntry entry;
    entry.view.key = "o/p:pack";
    entry.view.name = "Pack";
    entry.info.id = "pack";
    service.catalog->lock()->index.emplace("o/p:pack", entry);
  }
};

TEST_F(PackService, OneOperationPerPackAndNoneWhileItsGameRuns) {
  {
    auto first = begin_operation(service, "o/p:pack");
    ASSERT_TRUE(first);
    auto second = begin_operation(service, "o/p:pack");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().title, "Операция уже выполняется");
  }
  service.running_games->add("o/p:pack");
  auto playing = begin_operation(service, "o/p:pack");
  ASSERT_FALSE(playing);
  EXPECT_EQ(playing.error().title, "Игра уже запущена");
  service.running_games->remove("o/p:pack");
  EXPECT_TRUE(begin_operation(service, "o/p:pack"));
}

TEST_F(PackService, FindAndPublishGoThroughTheCatalogueIndex) {
  auto entry = find_pack_view(service, "o/p:pack");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->info.id, "pack");

  auto missing = find_pack_view(service, "o/q:other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), user_error(ErrorCode::pack_mismatch, "Сборка не найдена",
                                        "Сборка «o/q:other» не загружена в каталоге. Обновите список сборок."));

  // A copy of the indexed view taken before publishing, used to show that the published view
  // really differs from it.
  const catalog::PackView before = entry->view;
  catalog::PackView view = before;
  view.status = catalog::PackStatus::conflict;
  view.conflicts = {{"mods/a.jar", catalog::ConflictKind::modified, true}};
  publish_pack_state(service, view);
  EXPECT_EQ(find_pack_view(service, "o/p:pack")->view, view);
  EXPECT_EQ(find_pack_view(service, "o/p:pack")->info.id, "pack") << "the entry's other members stay";

  EXPECT_NE(before, view);
  // A key absent from the index still produces an event, but publishing never inserts a new index
  // entry, as the last check shows.
  view.key = "o/q:other";  // not in the index: still reported
  publish_pack_state(service, view);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].status, catalog::PackStatus::conflict);
  EXPECT_EQ(states[0].conflicts.size(), 1u);
  EXPECT_EQ(states[1].pack_key, "o/q:other");
  EXPECT_FALSE(find_pack_view(service, "o/q:other"));
}

TEST_F(PackService, InstanceFolderOfAKey) {
  auto folder = instance_dir(service, "o-p_pack");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, fs::path(current_settings(service).install_dir) / "instances" / "o-p_pack");
  // Each refused key comes back as manifest_invalid with the key itself as the message, the empty
  // string included.
  for (const char* bad : {"o/p", "..", "C:pack", "", "con"}) {
    auto refused = instance_dir(service, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), user_error(ErrorCode::manifest_invalid, "Некорректный идентификатор сборки", bad));
  }
}

}  // namespace
}  // namespace vexa
