// Play's own decisions: the memory, the extra JVM arguments and the options it reads,
// and what it publishes when the pack cannot be made ready (a failure, a cancellation).
#include "pack_service/play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "auth_config/endpoint.h"
#include "catalog_service/catalog_state.h"
#include "log/logger.h"
#include "pack_service/pack_state.h"
#include "pack_service/service_fixture.h"
#include "support/env_var.h"
#include "support/fake_network.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"
#include "support/java_programs.h"
#include "support/mojang_fixture.h"
#include "support/pack_repo.h"
#include "support/poll.h"
#include "support/stand_in.h"
#include "support/stand_in_game.h"
#include "support/temp_dir.h"
#include "yggdrasil_auth/auth_store.h"
#include "yggdrasil_auth/sign_in.h"

namespace vexa {
namespace {

using catalog::PackStatus;
using test::PackRepo;

// Builds settings with an override for the pack id "pack" only, taking the memory and the extra
// JVM arguments, so any other id falls back to the launcher-wide values.
storage::Settings with_override(std::optional<std::uint32_t> memory, std::optional<std::string> args) {
  storage::Settings s;
  s.pack_overrides["pack"] = storage::PackOverride{memory, std::nullopt, std::move(args)};
  return s;
}

// Precedence shown here: a pack override wins even when it is 0, then default_memory_mb, then the
// last argument when it is non-zero, and only then an amount derived from the machine's total.
TEST(PlayChoices, HeapBudgetFollowsTheOverrideTheDefaultOrTheMachine) {
  EXPECT_EQ(heap_budget_mb(with_override(0, std::nullopt), "pack", 16384, 10000), 0u);
  storage::Settings defaults;
  defaults.default_memory_mb = 3000;
  EXPECT_EQ(heap_budget_mb(defaults, "pack", 16384, 10000), 3000u);  // explicit values are not raised
  EXPECT_EQ(heap_budget_mb(with_override(std::nullopt, std::nullopt), "pack", 4096, 0), 3072u);
  struct Case {
    std::uint64_t total;
    std::uint32_t automatic;
  };
  // Derived amounts per total: 8192 gives 7168, 4096 gives 3072 and 10240 gives 8192, while 2048
  // is returned unchanged; with 10000 as the last argument every total yields 10000.
  for (const auto& c : {Case{8192, 7168}, Case{4096, 3072}, Case{2048, 2048}, Case{10000, 8704}, Case{10240, 8192}}) {
    EXPECT_EQ(heap_budget_mb(storage::Settings{}, "pack", c.total, 0), c.automatic) << c.total;
    EXPECT_EQ(heap_budget_mb(storage::Settings{}, "pack", c.total, 10000), 10000u) << c.total;
  }
}

TEST(PlayChoices, BlankJvmArgumentsFallBackAndChosenOnesStayUntrimmed) {
  // A whitespace-only pack override counts as absent, so the launcher-wide arguments are used, and
  // they come back with their spaces intact.
  auto settings = with_override(std::nullopt, " \t ");
  settings.extra_jvm_args = " -Xss2M ";
  EXPECT_EQ(chosen_jvm_args(settings, "pack"), " -Xss2M ");
  EXPECT_EQ(chosen_jvm_args(settings, "other"), " -Xss2M ");
  settings.pack_overrides["pack"].extra_jvm_args = "-XX:+UseZGC ";
  EXPECT_EQ(chosen_jvm_args(settings, "pack"), "-XX:+UseZGC ");
  // With a blank launcher-wide value and no usable override there is nothing to pass, so the
  // result is nullopt rather than an empty string.
  settings.extra_jvm_args = "  ";
  EXPECT_EQ(chosen_jvm_args(settings, "other"), std::nullopt);
}

TEST(PlayChoices, OptionsAreReadAsThePageSendsThem) {
  // Every case reads PlayOptions the same way, telling the reader to keep the last of repeated
  // keys.
  auto read = [](const char* text) { return json::read_text<PlayOptions>(text, json::RepeatedKeys::keep_last); };
  auto empty = read("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->resolutions);
  EXPECT_FALSE(empty->joinServer);
  // The unknown key x is ignored, while the object form of a resolution is accepted but leaves
  // that path undecided.
  auto full =
      read(R"({"resolutions": {"mods/a.jar": "keep", "b.txt": {"replace": null}}, "joinServer": false, "x": 1})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->joinServer, false);
  EXPECT_EQ(full->resolutions->at("mods/a.jar"), pack::ConflictResolution::keep);
  EXPECT_FALSE(full->resolutions->contains("b.txt"));  // the object form decides nothing
  // A repeated joinServer is still refused, and an unrecognised resolution name such as merge
  // fails the whole read.
  EXPECT_FALSE(read(R"({"joinServer": true, "joinServer": false})"));
  EXPECT_FALSE(read(R"({"resolutions": {"a": "merge"}})"));
}

// A signed-in player and a pack in the catalogue whose repository answers as told.
class PlayPipeline : public ::testing::Test {
 protected:
  // The EnvVar objects are held in vars, so the fake Yggdrasil environment lasts as long as the
  // fixture.
  void SetUp() override {
    ygg.add_user({"alex", "pw", "id-alex", "Alex"});
    for (const auto& [name, value] : ygg.environment())
      vars.push_back(std::make_unique<test::EnvVar>(name.c_str(), value.c_str()));
    vars.push_back(std::make_unique<test::EnvVar>("AUTH_YGGDRASIL_URL", nullptr));
    // One client, routed through the fake server's overrides, is shared by the service, the
    // catalogue and the auth endpoint cache.
    auto http = std::make_shared<const http::HttpClient>(ygg.overrides());
    service = test::service_for_tests(dir.path(), logger, http);
    service.auth_store = std::make_shared<auth::AuthStore>(dir.path(), *logger);
    service.auth_endpoints = std::make_shared<auth::AuthEndpointCache>(http, logger);
    // Publications can arrive from another thread, as the game test waits for them by polling, so
    // each append takes the fixture's mutex.
    service.sinks->pack_state.set([this](PackStateEvent e) {
      std::lock_guard lock(mutex);
      states.push_back(std::move(e));
    });
    // Play needs a signed-in player; asserting here stops the setup before any test body runs
    // without one.
    ASSERT_TRUE(auth::sign_in({dir.path(), service.auth_store, service.auth_endpoints}, "alex", "pw"));

    catalog::CatalogIndexEntry entry;
    entry.source = catalog::PackSourceRef{"o/p", "main", "ForLauncher/pack.json", false, "pack", std::nullopt};
    entry.info.id = "pack";
    entry.view.key = key;
    entry.view.id = "pack";
    entry.view.status = PackStatus::not_installed;
    // A non-default status and a warning make the restored view distinguishable from a freshly
    // built one.
    entry.view.warnings = {"из каталога"};
    before = entry.view;
    service.catalog->lock()->index.emplace(key, entry);
  }

  // Returns a copy taken under the lock, so the caller can read it while publishing goes on.
  std::vector<PackStateEvent> published() {
    std::lock_guard lock(mutex);
    return states;
  }

  test::FakeNetwork net;
  test::FakeYggdrasil ygg{net};
  std::vector<std::unique_ptr<test::EnvVar>> vars;
  test::TempDir dir;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  LauncherService service;
  const std::string key = PackRepo::kKey;
  catalog::PackView before;
  std::mutex mutex;
  std::vector<PackStateEvent> states;
};

TEST_F(PlayPipeline, PackThatCannotBeMadeReadyIsLeftInError) {
  net.script(PackRepo::kDescriptionUrl, {test::Answer::status_only(500)});
  // The description URL answers 500, which play_pack reports as github_unavailable.
  auto played = play_pack(service, key, {});
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().code, ErrorCode::github_unavailable);
  auto last = published().back();
  EXPECT_EQ(last.status, PackStatus::error);
  EXPECT_EQ(last.last_error, played.error());
  // Once play_pack has returned, the failed operation is no longer held in the operations map for
  // this key.
  EXPECT_FALSE(service.operations->contains(key));
}

TEST_F(PlayPipeline, CancelledPreparationPutsThePackBackAsItWas) {
  // The description answer stalls at once, keeping play_pack inside preparation until it is
  // cancelled.
  net.script(PackRepo::kDescriptionUrl, {test::Answer{.body = "{}", .stall_after = 0}});
  std::thread cancel([this] {
    // cancel succeeds only once play_pack has registered its operation, so the thread polls until
    // it does.
    EXPECT_TRUE(test::poll_until([this] { return service.operations->cancel(key); })) << "nothing to cancel";
  });
  auto played = play_pack(service, key, {});
  cancel.join();
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().code, ErrorCode::cancelled);
  // After cancellation the last event equals the one built from the original view, and the index
  // holds that view again.
  EXPECT_EQ(published().back(), catalog::pack_state_event(before));
  EXPECT_EQ(find_pack_view(service, key)->view, before);
}

// The game's process runs, but the system refuses the thread that would wait for its end:
// the game is stopped, and Play and the game's exit both tell it as a game that could not
// be started, with the system's reason.
TEST_F(PlayPipeline, AGameNothingCanWatchIsAGameThatDidNotStart) {
  if (!test::jdk()) GTEST_SKIP() << "no JDK on this machine";
  test::MojangFixture mojang(net);
  test::publish_stand_in_version(mojang);
  test::offer_stand_in_agent(ygg);
  test::PackBuilder pack("1.0");
  pack.manifest.pack_id = PackRepo::kPackId;
  pack.url_file("mods/core.jar", "core");
  PackRepo::publish(net, pack);
  storage::Settings settings = storage::default_settings(*service.settings);
  settings.java_path = test::jdk()->java.string();
  settings.default_memory_mb = 1024;
  test::write_file(dir.path() / "settings.json", nlohmann::ordered_json(settings).dump());
  std::vector<GameEvent> games;
  service.sinks->game.set([&](GameEvent e) {
    std::lock_guard lock(mutex);
    games.push_back(std::move(e));
  });

  // A ThreadStarter that never starts a thread and always returns resource_unavailable_try_again,
  // passed to play_pack in place of its default.
  const platform::ThreadStarter refuse = [](std::function<void()>) -> platform::ThreadStart {
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto played = play_pack(service, key, {}, refuse);
  ASSERT_FALSE(played);
  const UserError& error = played.error();
  EXPECT_EQ(error.code, ErrorCode::launch_failed);
  EXPECT_EQ(error.title, "Не удалось запустить Minecraft");
  EXPECT_EQ(error.message, "Ошибка запуска процесса Java: " +
                               std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_EQ(error.hint, "Проверьте выбранную версию Java и свободный объём оперативной памяти.");
  // The publications go out in order on a queue of their own.
  ASSERT_TRUE(test::poll_until([&] {
    std::lock_guard lock(mutex);
    // The exited game event is published asynchronously, so the test polls for it before reading
    // games and states under the mutex.
    return !games.empty() && games.back().state == "exited";
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(games.back().start_error, error);
  EXPECT_EQ(states.back().status, PackStatus::error);
  EXPECT_EQ(states.back().last_error, error);
}

// A chosen Java of another major stops Play, and the hint names what fixes it where it
// was chosen: in the pack's own parameters, whose «Авто / из общих настроек» helps only
// when the launcher's setting fits, or in the launcher's settings, which that choice
// would only repeat.
TEST_F(PlayPipeline, AJavaOfAnotherMajorIsNamedWithTheFixWhereItWasChosen) {
  test::MojangFixture mojang(net);
  test::publish_stand_in_version(mojang);
  test::PackBuilder pack("1.0");
  pack.manifest.pack_id = PackRepo::kPackId;
  pack.url_file("mods/core.jar", "core");
  PackRepo::publish(net, pack);
  const std::string java8 =
      test::write_script(dir / "jdk8" / "bin" / "java", "echo 'openjdk version \"1.8.0_392\"' >&2").string();
  struct Case {
    const char* where;
    bool for_pack;
    std::string hint;
  };
  const Case cases[] = {
      {"the launcher's settings", false,
       "Включите в настройках лаунчера автоматический выбор Java (очистите путь к Java и нажмите «Проверить») "
       "или выберите Java 17 — там или в параметрах сборки."},
      {"the pack's parameters", true,
       "Выберите в параметрах сборки Java 17 или «Авто / из общих настроек» — второе поможет, если в настройках "
       "лаунчера Java выбирается автоматически или выбрана Java 17."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case starts from the default settings, so the previous case's choice of Java does not
    // carry over.
    storage::Settings settings = storage::default_settings(*service.settings);
    if (c.for_pack) settings.pack_overrides[key].java_path = java8;
    else settings.java_path = java8;
    // keep stores the settings, so play_pack reads this case's Java choice.
    service.settings->keep(settings);
    auto played = play_pack(service, key, {});
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().code, ErrorCode::java);
    EXPECT_EQ(played.error().title, "Несовместимая версия Java");
    EXPECT_EQ(played.error().message, "Выбрана Java 8 (1.8.0_392), а для этой сборки требуется Java 17.");
    // value_or turns a missing hint into an empty string, which fails against either expected
    // text.
    EXPECT_EQ(played.error().hint.value_or(""), c.hint);
  }
}

}  // namespace
}  // namespace vexa
