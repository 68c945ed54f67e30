// A launcher killed while it replaced a file leaves the old file beside it under a
// temporary name. Whatever folder of the launcher's that was (an instance's service
// folder, where "pack.json" and "state.json" live, or a folder of downloaded libraries,
// under an installation folder the player chose), the next start sweeps it; files of
// that form that the launcher did not make stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog_service/local_meta.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "commands/fake_app.h"
#include "fsutil/fsutil.h"
#include "fsutil/temp_folders.h"
#include "http/client.h"
#include "http/download.h"
#include "lib/setup.h"
#include "log/logger.h"
#include "pack_updater/state_file.h"
#include "storage/settings.h"
#include "storage/settings_update.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/kill_switch.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

bool is_temp_path(std::string_view path) { return fsutil::is_temp_name(fs::path(path).filename().string()); }

// A launcher as a process runs one, without its start-up tasks.
struct Launcher {
  explicit Launcher(const fs::path& data) {
    SetupOptions options;
    options.data_dir = data;
    options.start_tasks = false;
    state = setup_app(app, executor, options);
  }
  // The player picks another installation folder.
  void install_into(const fs::path& folder) {
    storage::SettingsPatch patch;
    patch.install_dir = folder.string();
    if (!storage::update_settings(*state.service.settings, patch)) ::_exit(4);
  }

  testing::FakeApp app;
  TaskExecutor executor;
  AppState state;
};

// A start of the launcher, its start-up tasks run through (the update check asks `net`).
void start_launcher(const fs::path& data, const test::FakeNetwork& net) {
  testing::FakeApp app;
  TaskExecutor executor;
  test::FakeClock clock;
  SetupOptions options;
  options.data_dir = data;
  options.network = net.overrides();
  options.clock = &clock;
  auto state = setup_app(app, executor, options);
  executor.wait_idle();
}

TEST(StartSweep, WhatAKilledLauncherLeftWhereItReplacedAFileIsGoneAfterTheNextStart) {
  test::TempDir dir;
  const fs::path data = dir / "VexaLauncher";
  const fs::path instance = dir / "games" / "instances" / "pack";
  const fs::path library = dir / "games" / "shared" / "libraries" / "org" / "lib.jar";
  const std::string jar = test::random_bytes(300, 3);
  struct Replacement {
    const char* name;
    fs::path target;
    std::function<bool()> write;
  };
  const Replacement replacements[] = {
      {"pack.json", catalog::service_dir(instance) / "pack.json",
       [&] {
         catalog::LocalPackMeta meta;
         meta.pack_key = "pack";
         return bool(catalog::write_local_pack_meta(instance, meta));
       }},
      {"state.json", pack::pack_state_path(instance),
       [&] {
         pack::PackInstanceState state;
         state.pack_id = "pack";
         state.version = "2.0";
         return bool(fsutil::write_json_atomic(pack::pack_state_path(instance), pack::to_json(state)));
       }},
      {"a library fetched again", library,
       [&] {
         // Already complete beside its target: only verified, then placed.
         test::write_file(fs::path(library.string() + ".part"), jar);
         const http::HttpClient client;
         Logger logger{RedactionSources{}};
         const http::DownloadRequest request{
             .expected_size = jar.size(),
             .expected_digest = http::ExpectedDigest{http::HashKind::Sha1, test::sha1_hex(jar)},
             .mirrors = {"https://libraries.minecraft.net/org/lib.jar"},
             .target = library,
             .attempts = 3,
             .policy = http::UrlPolicy::AnyHttps};
         return bool(http::download_file(request, client, CancelToken(), {}, logger));
       }},
  };

  for (const auto& r : replacements) {
    test::write_file(r.target, "old");
    const int status = test::run_in_child([&] {
      Launcher launcher(data);
      launcher.install_into(dir / "games");
      test::kill_at_unlink(is_temp_path);  // between the swap of names and the old file's removal
      if (!r.write()) ::_exit(3);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << r.name << ": not killed while replacing";
    const auto names = test::names_in(r.target.parent_path());
    const auto left = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
      return name.starts_with(r.target.filename().string()) && fsutil::is_temp_name(name);
    });
    EXPECT_EQ(left, 1) << r.name << ": nothing left beside the new file";
  }
  EXPECT_EQ(test::read_file(library), jar);

  // Only now, with every child forked: a fork wants a process of one thread.
  test::FakeNetwork net;  // the start's update check asks it
  start_launcher(data, net);
  EXPECT_EQ(test::names_in(catalog::service_dir(instance)), (std::vector<std::string>{"pack.json", "state.json"}));
  EXPECT_EQ(test::names_in(library.parent_path()), std::vector<std::string>{"lib.jar"});
  EXPECT_EQ(test::read_file(library), jar);
  EXPECT_TRUE(test::names_in(data / "temp-folders").empty());
  fsutil::list_temp_folders_in({}, {});
}

// The player saves the diagnostics report on the desktop, where another program's save
// in progress (its process ended) and a file of the player's have temporary names. The
// launcher ends without a normal end (as after a kill, so nothing of its own is taken
// back): the next start leaves the desktop as it was.
TEST(StartSweep, AFolderThePlayerChoseIsLeftAloneByTheNextStart) {
  test::TempDir dir;
  const fs::path data = dir / "VexaLauncher";
  const fs::path desktop = dir / "Desktop";
  const std::vector<fs::path> players = {test::temp_file_of(desktop / "draft.odt", test::ended_process_id(), 17),
                                         desktop / "notes.4190000.1.tmp"};
  for (const auto& file : players) test::write_file(file, "the player's");

  const int status = test::run_in_child([&] {
    Launcher launcher(data);
    Dispatcher dispatcher(launcher.executor, launcher.app, std::move(launcher.state));
    commands::register_all_commands(dispatcher);
    launcher.app.dialog_answers = {desktop / "report.json"};
    const auto reply = testing::call(dispatcher, "diagnostics_export");
    ::_exit(reply.text.find(R"("ok":true)") == std::string::npos ? 3 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(desktop / "report.json"));

  test::FakeNetwork net;
  start_launcher(data, net);
  for (const auto& file : players) EXPECT_EQ(test::read_file(file), "the player's") << file;
  fsutil::list_temp_folders_in({}, {});
}

// An earlier version handed Java its arguments in a file with the access token, and
// wrote down where. The next start removes such a file from today's instances and the
// records, but follows no record: the paths they name may lead anywhere by now.
TEST(StartSweep, WhatAnEarlierVersionLeftOfItsArgumentFilesGoesButNoRecordIsFollowed) {
  test::TempDir dir;
  const fs::path data = dir / "VexaLauncher";
  const fs::path file = data / "gamedata" / "instances" / "pack" / ".vexalauncher" / "launch-args.txt";
  const fs::path outside = dir / "outside" / ".vexalauncher" / "launch-args.txt";
  const std::string token = "\"--accessToken\"\n\"secret\"\n";
  for (const auto& f : {file, outside}) test::write_file(f, token);
  fs::create_directory_symlink(dir / "outside", dir / "link");
  test::write_file(data / "argument-files" / (std::to_string(test::ended_process_id()) + ".1.list"),
                   (dir / "link" / ".vexalauncher" / "launch-args.txt").string() + '\0');

  test::FakeNetwork net;
  start_launcher(data, net);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(data / "argument-files"));
  EXPECT_EQ(test::read_file(outside), token);
  fsutil::list_temp_folders_in({}, {});
}

}  // namespace
}  // namespace vexa
