// The launcher update commands over the set-up service (a copy whose executable is not
// known, so it never installs itself), against a fake GitHub.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/fake_app.h"
#include "launcher_updater/chain.h"
#include "lib/setup.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using testing::call;

// Builds the whole app over a temporary data directory with the fake network and clock, and with
// start_tasks turned off.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest() {
    SetupOptions options;
    options.data_dir = temp / "VexaLauncher";
    options.network = net.overrides();
    options.clock = &clock;
    options.start_tasks = false;
    // dispatcher is an optional so it can be built here, after executor, app and options exist,
    // from setup_app's result.
    dispatcher.emplace(executor, app, setup_app(app, executor, options));
    commands::register_all_commands(*dispatcher);
  }
  // Drains the executor before members are destroyed in reverse order, dispatcher first, then app,
  // executor and the fakes.
  ~UpdateCommandsTest() override { executor.wait_idle(); }

  // Runs one command and parses its reply text as the envelope: ok, then value or error.
  nlohmann::json envelope(const std::string& command) { return nlohmann::json::parse(call(*dispatcher, command).text); }

  test::TempDir temp;
  test::FakeNetwork net;
  test::FakeClock clock;
  TaskExecutor executor;
  testing::FakeApp app;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(UpdateCommandsTest, TheStateIsAnsweredWholeAndTheCheckGoesNoFurtherWithoutAnExecutable) {
  // The full state is compared as text, so member order and every null matter; this copy reports
  // canAutoInstall false and installMode "manual".
  EXPECT_EQ(call(*dispatcher, "launcher_update_get_state").text,
            R"({"ok":true,"value":{"phase":"idle","currentVersion":"0.4.5","latestVersion":null,"releaseName":null,)"
            R"("releaseNotes":null,"releaseUrl":null,"publishedAt":null,"asset":null,"downloadedPath":null,)"
            R"("progressBytesDone":0,"progressBytesTotal":0,"progressSpeed":0,"error":null,)"
            R"("canAutoInstall":false,"installMode":"manual","checkedAt":null}})");

  const std::string asset_url =
      "https://github.com/Drevik23/Vexa_Launcher/releases/download/v0.5.0/VexaLauncher-Setup-x86_64.AppImage";
  // The latest-release answer names one asset whose size 5 and SHA-256 digest match the five-byte
  // body "setup" served at its URL, so the download can be verified.
  net.serve("https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest",
            nlohmann::json{{"tag_name", "v0.5.0"},
                           {"assets",
                            {{{"name", "VexaLauncher-Setup-x86_64.AppImage"},
                              {"size", 5},
                              {"browser_download_url", asset_url},
                              {"digest", "sha256:" + test::sha256_hex("setup")}}}}}
                .dump());
  net.serve(asset_url, "setup");
  auto checked = envelope("launcher_update_check");
  EXPECT_EQ(checked["value"]["phase"], "available");
  // The check only reads release data; the asset is not fetched until a download is asked for.
  EXPECT_TRUE(net.requests_to(asset_url).empty());

  // The page's own download goes through; installing is not for this copy.
  auto downloaded = envelope("launcher_update_download");
  EXPECT_EQ(downloaded["value"]["phase"], "downloaded");
  auto install = envelope("launcher_update_install");
  // Installing is refused with an error envelope rather than an exit, and exit_code is still unset
  // at the end.
  EXPECT_EQ(install["error"]["title"], "Режим разработки");
  EXPECT_EQ(envelope("launcher_update_cancel_download"), nlohmann::json::parse(R"({"ok":true,"value":null})"));

  // Collects the phase of each launcherUpdate:state event in emission order; the first comes from
  // the check and the last from the download.
  std::vector<std::string> phases;
  for (const auto& [event, payload] : app.events) {
    if (event == "launcherUpdate:state") phases.push_back(payload["phase"]);
  }
  EXPECT_EQ(phases.front(), "checking");
  EXPECT_EQ(phases.back(), "downloaded");
  EXPECT_FALSE(app.exit_code);
}

TEST_F(UpdateCommandsTest, OnlyAReleasePageOfTheLaunchersRepositoryIsOpened) {
  const std::string releases = "https://github.com/Drevik23/Vexa_Launcher/releases";
  // Each pair maps a given release URL to the page actually opened. Only https on the launcher's
  // own repository is kept, normalised with a lowercase host and no default port. Lookalike
  // repositories and hosts, user info, plain http and dot-dot paths fall back to the releases
  // page.
  const std::pair<std::string, std::string> cases[] = {
      {"https://github.com/Drevik23/Vexa_Launcher/releases/tag/v0.5.0",
       "https://github.com/Drevik23/Vexa_Launcher/releases/tag/v0.5.0"},
      {"https://GITHUB.com:443/Drevik23/Vexa_Launcher", "https://github.com/Drevik23/Vexa_Launcher"},
      {"https://github.com/Drevik23/Vexa_Launcher.evil/releases", releases},
      {"https://github.com/Drevik23/Vexa_LauncherX", releases},
      {"https://github.com.evil.example/Drevik23/Vexa_Launcher/releases", releases},
      {"https://user@github.com/Drevik23/Vexa_Launcher/releases", releases},
      {"http://github.com/Drevik23/Vexa_Launcher/releases", releases},
      {"https://github.com/Drevik23/Vexa_Launcher/../../evil", releases},
  };
  for (const auto& [given, opened] : cases) {
    LauncherUpdateState s;
    s.release_url = given;
    EXPECT_EQ(launcher_updater::release_page_to_open(s), opened) << given;
  }
  // A state without a release URL also opens the releases page, and so does the command here,
  // which runs before any check.
  EXPECT_EQ(launcher_updater::release_page_to_open({}), releases);
  EXPECT_EQ(envelope("launcher_update_open_release_page"), nlohmann::json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(app.opened, std::vector<std::string>{releases});
}

}  // namespace
}  // namespace vexa
