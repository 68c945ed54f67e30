// The pack operations on a real instance folder, against the fake network: a pack
// repository, Mojang's version files and a stand-in Java.
#include "pack_service/orchestrator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "catalog_service/catalog_state.h"
#include "catalog_service/local_meta.h"
#include "http/client.h"
#include "java_manager/layout.h"
#include "log/logger.h"
#include "pack_service/pack_state.h"
#include "pack_service/service_fixture.h"
#include "pack_updater/state_file.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/mojang_fixture.h"
#include "support/pack_repo.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using catalog::PackStatus;
using test::PackBuilder;
using test::PackRepo;

PackBuilder version(const std::string& v, const std::string& config = "speed = 1") {
  // Two files fetched by URL: a core mod whose content names the version, and a config whose
  // content can be varied per version.
  PackBuilder pack(v);
  pack.manifest.pack_id = PackRepo::kPackId;
  pack.url_file("mods/core.jar", "core of " + v).url_file("config/pack.toml", config);
  return pack;
}

// Tries the catalogue lock from another thread: true when it was free within `wait`.
bool catalogue_lock_free(const std::shared_ptr<catalog::SharedCatalog>& catalog, std::chrono::milliseconds wait) {
  // Shared ownership lets the detached thread set the flag even after this function has returned.
  auto got = std::make_shared<std::atomic<bool>>(false);
  // Detached, so a lock held past the wait does not block the test. The thread takes the lock once
  // it is freed and releases it at once.
  std::thread([catalog, got] {
    auto held = catalog->lock();
    *got = true;
  }).detach();
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!*got && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return *got;
}

class PackOperations : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  test::TempDir dir;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  LauncherService service;
  const std::string key = PackRepo::kKey;
  fs::path install_root;
  fs::path instance;

  // Events may arrive from other threads, so both lists are guarded.
  std::mutex mutex;
  std::vector<PackStateEvent> states;
  std::vector<ProgressEvent> progress;
  // Called before the mutex is taken, so a hook may call back into the service, for example to
  // cancel.
  std::function<void(const ProgressEvent&)> on_progress;

  void SetUp() override {
    // An HTTP client whose requests are routed to the fake network.
    service = test::service_for_tests(dir.path(), logger, std::make_shared<const http::HttpClient>(net.overrides()));
    service.sinks->pack_state.set([this](PackStateEvent e) {
      std::lock_guard lock(mutex);
      states.push_back(std::move(e));
    });
    service.sinks->progress.set([this](ProgressEvent e) {
      if (on_progress) on_progress(e);
      std::lock_guard lock(mutex);
      progress.push_back(std::move(e));
    });
    install_root = storage::load_settings(*service.settings).install_dir;
    instance = install_root / "instances" / key;

    test::MojangFixture mojang(net);
    test::VanillaSpec spec;
    // One game version with three assets is served.
    spec.assets = 3;
    mojang.add(spec);
    // A script at the managed Java 17 runtime's path that prints a version line, so runtime
    // detection reports major version 17.
    test::write_script(
        install_root / "runtimes" / java::managed_runtime_name(platform::host_platform(), 17) / "bin/java",
        "echo 'openjdk version \"17.0.9\"' >&2");

    catalog::CatalogIndexEntry entry;
    entry.source = catalog::PackSourceRef{"o/p", "main", "ForLauncher/pack.json", false, "pack", std::nullopt};
    entry.info.id = "pack";
    entry.info.version = "1.0";
    entry.view.key = key;
    entry.view.id = "pack";
    entry.view.name = "Сборка";
    entry.view.version = "1.0";
    // A catalogue warning that a cancelled first install is expected to leave in place.
    entry.view.warnings = {"из каталога"};
    service.catalog->lock()->index.emplace(key, entry);
  }

  std::vector<PackStatus> statuses() {
    std::lock_guard lock(mutex);
    std::vector<PackStatus> out;
    for (const auto& s : states) out.push_back(s.status);
    return out;
  }
  std::vector<ProgressStage> stages() {
    std::lock_guard lock(mutex);
    std::vector<ProgressStage> out;
    for (const auto& p : progress)
      if (out.empty() || out.back() != p.stage) out.push_back(p.stage);
    return out;
  }
  void forget() {
    std::lock_guard lock(mutex);
    states.clear();
    progress.clear();
    // Clears recorded events and requests between phases of a test.
    net.forget_requests();
  }
  catalog::PackView catalogue_view() { return find_pack_view(service, key)->view; }

  Result<PreparedPack> play() {
    // A guard of its own for each call, as a launcher caller would take one. It is released when
    // this returns.
    auto guard = begin_operation(service, key);
    EXPECT_TRUE(guard);
    return ensure_pack_ready(service, key, "play", {}, guard->token(), false);
  }
};

TEST_F(PackOperations, InstallThenPlayWithoutACheckAndOfflineFromTheInstalledFiles) {
  const PackBuilder v1 = version("1.0");
  PackRepo::publish(net, v1);

  auto installed = install_pack(service, key, {});
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(installed->status, PackStatus::ready);
  EXPECT_EQ(installed->installed_version, "1.0");
  EXPECT_EQ(installed->warnings, std::vector<std::string>{});
  EXPECT_EQ(catalogue_view(), *installed);
  EXPECT_EQ(statuses(), (std::vector<PackStatus>{PackStatus::checking, PackStatus::downloading, PackStatus::ready}));
  const auto seen = stages();
  // The first four distinct stages have a fixed order. The game-files stage comes later, so only
  // its presence is checked.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<ProgressStage>(seen.begin(), seen.begin() + 4),
            (std::vector<ProgressStage>{ProgressStage::check, ProgressStage::verify, ProgressStage::download,
                                        ProgressStage::apply}));
  EXPECT_NE(std::find(seen.begin(), seen.end(), ProgressStage::minecraft), seen.end());
  EXPECT_EQ(test::read_file(instance / "mods/core.jar"), "core of 1.0");
  auto meta = catalog::read_local_pack_meta(instance);
  ASSERT_TRUE(meta);
  // The news path is derived beside the pack description, in the same repository folder.
  EXPECT_EQ(meta->source_ref.news_path, "ForLauncher/news.json");
  EXPECT_EQ(meta->pack_info.version, "1.0");
  EXPECT_FALSE(service.operations->contains(key)) << "the guard went with the operation";

  // Play of the current version: the description alone is read, no file is checked,
  // the runtime's record answers at once.
  forget();
  auto quick = play();
  ASSERT_TRUE(quick) << quick.error().text();
  // One request in all, the pack description. Nothing else is fetched for the current version.
  ASSERT_EQ(net.requests().size(), 1u);
  EXPECT_EQ(net.requests()[0].url(), PackRepo::kDescriptionUrl);
  EXPECT_EQ(stages(), std::vector<ProgressStage>{ProgressStage::check});
  EXPECT_EQ(quick->view.status, PackStatus::ready);
  EXPECT_EQ(quick->view.installed_version, "1.0");
  EXPECT_EQ(quick->view.name, "Сборка");
  EXPECT_EQ(quick->manifest, v1.manifest);
  EXPECT_EQ(quick->runtime.version_id, "1.20.1");
  EXPECT_EQ(quick->runtime.java.major_version, 17u);
  EXPECT_EQ(statuses(), std::vector<PackStatus>{PackStatus::checking}) << "the final state is the caller's";

  // The repository out of reach: the installed files, with the offline warning.
  net.stop();
  forget();
  auto offline = play();
  ASSERT_TRUE(offline) << offline.error().text();
  EXPECT_EQ(offline->view.status, PackStatus::ready);
  EXPECT_EQ(offline->view.warnings, std::vector<std::string>{std::string(kOfflineLaunchWarning)});
  EXPECT_EQ(offline->view.installed_version, "1.0");
  EXPECT_EQ(offline->manifest, v1.manifest);
  // The pack info comes from the catalogue entry.
  EXPECT_EQ(offline->pack_info, find_pack_view(service, key)->info);

  // Without the instance's manifest there is nothing to launch from.
  fs::remove(pack::cached_manifest_path(instance));
  auto nothing = play();
  ASSERT_FALSE(nothing);
  // With the network stopped, either code is accepted.
  EXPECT_TRUE(nothing.error().code == ErrorCode::offline || nothing.error().code == ErrorCode::github_unavailable)
      << nothing.error().text();

  // An install does not launch offline: the pack shows the failure.
  forget();
  auto failed = install_pack(service, key, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(catalogue_view().status, PackStatus::error);
  EXPECT_EQ(catalogue_view().last_error, failed.error());
  // The error state keeps the installed version.
  EXPECT_EQ(catalogue_view().installed_version, "1.0");
}

TEST_F(PackOperations, CheckReportsWhatAnUpdateWouldDoAndChangesNoFile) {
  PackRepo::publish(net, version("1.0"));
  // A check before any install reports not_installed and leaves the instance folder present but
  // empty.
  auto fresh = check_pack(service, key);
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_EQ(fresh->status, PackStatus::not_installed);
  EXPECT_EQ(fresh->installed_version, std::nullopt);
  EXPECT_EQ(fresh->summary, "Кратко");
  EXPECT_TRUE(fs::is_directory(instance));
  EXPECT_TRUE(fs::is_empty(instance));

  ASSERT_TRUE(install_pack(service, key, {}));
  // The file check runs without the catalogue lock; the repository requests under it.
  std::atomic<int> free_during_check{0};
  // At each verify event, another thread must get the catalogue lock within five seconds.
  on_progress = [&](const ProgressEvent& e) {
    if (e.stage == ProgressStage::verify && catalogue_lock_free(service.catalog, std::chrono::seconds(5)))
      ++free_during_check;
  };
  std::atomic<bool> free_during_fetch{true};
  const std::string manifest_url = PackRepo::manifest_url("1.0");
  const std::string manifest_text = test::read_file(pack::cached_manifest_path(instance));
  // The manifest handler probes the lock. The lock must stay held during the request, so the probe
  // failing within 200 ms is the expected outcome.
  net.handle(manifest_url, [&](const httplib::Request&, httplib::Response& res) {
    free_during_fetch = catalogue_lock_free(service.catalog, std::chrono::milliseconds(200));
    res.set_content(catalog::to_json(version("1.0").manifest).dump(), "application/json");
  });
  forget();
  auto ready = check_pack(service, key);
  ASSERT_TRUE(ready) << ready.error().text();
  EXPECT_EQ(ready->status, PackStatus::ready);
  EXPECT_GT(free_during_check.load(), 0);
  EXPECT_FALSE(free_during_fetch.load());
  EXPECT_EQ(statuses(), (std::vector<PackStatus>{PackStatus::checking, PackStatus::ready}));
  on_progress = nullptr;
  // Dropping the probing handler and publishing again restores plain serving.
  net.remove(manifest_url);
  PackRepo::publish(net, version("1.0"));

  struct Case {
    std::string name;
    std::function<void()> change;
    PackStatus want;
    std::size_t conflicts;
  };
  // The cases build on each other, each change staying in place. In the third, a missing file and
  // a newer version are still there, and the conflict wins over update_available.
  const std::vector<Case> cases = {
      {"a managed file gone", [&] { fs::remove(instance / "mods/core.jar"); }, PackStatus::update_available, 0},
      {"a new version", [&] { PackRepo::publish(net, version("2.0")); }, PackStatus::update_available, 0},
      {"a changed file", [&] { test::write_file(instance / "config/pack.toml", "mine"); }, PackStatus::conflict, 1},
  };
  for (const auto& c : cases) {
    c.change();
    const auto before = test::read_file(instance / "config/pack.toml");
    auto checked = check_pack(service, key);
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().text();
    EXPECT_EQ(checked->status, c.want) << c.name;
    EXPECT_EQ(checked->conflicts.size(), c.conflicts) << c.name;
    EXPECT_EQ(checked->installed_version, "1.0") << c.name;
    // A check never writes the config, whatever it finds.
    EXPECT_EQ(test::read_file(instance / "config/pack.toml"), before) << c.name;
  }
  // The catalogue's published version follows the last check, while the installed version stays
  // 1.0.
  EXPECT_EQ(catalogue_view().version, "2.0");

  net.stop();
  auto unreachable = check_pack(service, key);
  ASSERT_FALSE(unreachable);
  // An unreachable repository leaves the pack in the error state holding the same error that was
  // returned.
  EXPECT_EQ(catalogue_view().status, PackStatus::error);
  EXPECT_EQ(catalogue_view().last_error, unreachable.error());

  // One operation per pack.
  auto guard = begin_operation(service, key);
  ASSERT_TRUE(guard);
  auto busy = check_pack(service, key);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().title, "Операция уже выполняется");
  EXPECT_FALSE(install_pack(service, key, {}));
  EXPECT_TRUE(cancel_pack_operation(service, key));
  EXPECT_TRUE(guard->token().is_cancelled());
  EXPECT_FALSE(cancel_pack_operation(service, "o_p__other"));
}

TEST_F(PackOperations, ACancelledInstallFallsBackByTheInstancesStateFile) {
  PackRepo::publish(net, version("1.0"));
  on_progress = [&](const ProgressEvent& e) {
    // Cancels from inside the callback at the first download event.
    if (e.stage == ProgressStage::download) cancel_pack_operation(service, key);
  };
  auto first = install_pack(service, key, {});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), cancelled_error());
  // Nothing had been installed, so the status returns to not_installed.
  EXPECT_EQ(catalogue_view().status, PackStatus::not_installed);
  EXPECT_EQ(catalogue_view().warnings, std::vector<std::string>{"из каталога"}) << "the view from before";

  on_progress = nullptr;
  ASSERT_TRUE(install_pack(service, key, {}));
  // The new version changes the config, so the update has something to replace.
  PackRepo::publish(net, version("2.0", "speed = 2"));
  on_progress = [&](const ProgressEvent& e) {
    if (e.stage == ProgressStage::download) cancel_pack_operation(service, key);
  };
  auto update = install_pack(service, key, {});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().code, ErrorCode::cancelled);
  // The fallback reads the instance's state file: still 1.0 with 2.0 published gives
  // update_available, and the config keeps 1.0's content.
  EXPECT_EQ(catalogue_view().status, PackStatus::update_available);
  EXPECT_EQ(catalogue_view().installed_version, "1.0");
  EXPECT_EQ(test::read_file(instance / "config/pack.toml"), "speed = 1");
}

// A kill after the new "state.json" and before the staging folder went leaves that
// folder (files already moved out, archives still in). The next install, or "play" on
// the quick path, finds nothing to update and must still clear it.
TEST_F(PackOperations, TheStagingFolderAKillLeftBehindGoesWithTheNextRun) {
  PackRepo::publish(net, version("1.0"));
  ASSERT_TRUE(install_pack(service, key, {}));
  const fs::path staging = instance / ".vexalauncher/staging";
  // Leaves a 1.0 staging folder like one a kill would leave: empty file folders and one archive.
  auto leave_staging = [&] {
    fs::create_directories(staging / "1.0/files/mods");
    fs::create_directories(staging / "1.0/files/config");
    test::write_file(staging / "1.0/archives/assets.zip", "archive");
  };
  leave_staging();
  // Staging for another version must survive the cleanup.
  test::write_file(staging / "2.0/files/mods/core.jar", "staged for a later version");

  // 1.0 is already installed, so there is nothing to update, yet its staging folder is still
  // removed.
  auto again = install_pack(service, key, {});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(fs::exists(staging / "1.0"));
  EXPECT_TRUE(fs::exists(staging / "2.0/files/mods/core.jar")) << "another version's, kept for its update";

  leave_staging();
  auto quick = play();
  ASSERT_TRUE(quick) << quick.error().text();
  EXPECT_FALSE(fs::exists(staging / "1.0"));
}

// The player answered "keep" for a file that the next version then made required: the
// install refuses the answer and the pack shows the conflict again, never "downloading".
TEST_F(PackOperations, AKeepForAFileThatBecameRequiredShowsTheConflictAgain) {
  PackRepo::publish(net, version("1.0"));
  ASSERT_TRUE(install_pack(service, key, {}));
  test::write_file(instance / "config/pack.toml", "mine");
  // The config's last argument is false in 2.0, and with it the check reports the conflict as
  // keepable.
  PackBuilder optional("2.0");
  optional.manifest.pack_id = PackRepo::kPackId;
  optional.url_file("mods/core.jar", "core of 2.0")
      .url_file("config/pack.toml", "speed = 2", catalog::FileMode::managed, false);
  PackRepo::publish(net, optional);
  auto asked = check_pack(service, key);
  ASSERT_TRUE(asked) << asked.error().text();
  ASSERT_EQ(asked->conflicts.size(), 1u);
  EXPECT_TRUE(asked->conflicts[0].can_keep);

  // 3.0 is built with the default file flags, and with it the same conflict is no longer keepable.
  PackRepo::publish(net, version("3.0", "speed = 3"));
  forget();
  // The old keep answer is refused: status goes from checking straight to conflict, and no file
  // changes.
  auto kept = install_pack(service, key, {{"config/pack.toml", pack::ConflictResolution::keep}});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().title, "Обязательный файл нельзя пропустить");
  EXPECT_EQ(statuses(), (std::vector<PackStatus>{PackStatus::checking, PackStatus::conflict}));
  const auto shown = catalogue_view();
  EXPECT_EQ(shown.status, PackStatus::conflict);
  ASSERT_EQ(shown.conflicts.size(), 1u);
  EXPECT_EQ(shown.conflicts[0].path, "config/pack.toml");
  EXPECT_FALSE(shown.conflicts[0].can_keep);
  EXPECT_EQ(test::read_file(instance / "config/pack.toml"), "mine");
  EXPECT_EQ(test::read_file(instance / "mods/core.jar"), "core of 1.0");
}

}  // namespace
}  // namespace vexa
