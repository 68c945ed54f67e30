// The installation, its scripts and the automatic update chain. The end-to-end cases
// run the real update script: it waits for a stand-in "launcher" process (a sleeping
// child of the test), then replaces or reinstalls a stand-in executable in a temporary
// folder and starts it again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "launcher_updater/chain.h"
#include "launcher_updater/check.h"
#include "launcher_updater/install.h"
#include "launcher_updater/scripts.h"
#include "launcher_updater/updater_fixture.h"
#include "service_state/operations.h"

namespace vexa::launcher_updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReleaseFile;
using testing::UpdaterTest;

// Checks each Windows script kind against a sampled line, its total line count and its first and
// last lines. It also checks that the text is exactly those lines joined by CRLF, with no trailing
// newline, and that every byte is below 0x80, so the script is plain ASCII.
TEST(UpdateScriptTest, TheWindowsScriptsAreKeptLineForLineJoinedByCrLf) {
  const auto& win = platform::windows_x64_platform();
  struct Case {
    ScriptKind kind;
    std::string file_name;
    std::size_t lines;
    std::size_t line;  // 1-based
    std::string text;
  };
  // Two cases per kind, so each script's line count is asserted twice and two separate lines are
  // sampled from it.
  const Case cases[] = {
      {ScriptKind::installer, "apply-installer-update.ps1", 15, 12,
       "$proc = Start-Process -FilePath $InstallerFile -ArgumentList '/S' -Wait -PassThru"},
      {ScriptKind::installer, "apply-installer-update.ps1", 15, 8,
       "  if (-not (Get-Process -Id $WaitPid -ErrorAction SilentlyContinue)) { break }"},
      {ScriptKind::portable, "apply-portable-update.ps1", 30, 12, "$backup = \"$TargetFile.bak\""},
      {ScriptKind::portable, "apply-portable-update.ps1", 30, 26,
       "      Move-Item -LiteralPath $backup -Destination $TargetFile -Force -ErrorAction SilentlyContinue"},
  };
  for (const auto& c : cases) {
    const auto script = update_script(win.family, c.kind);
    EXPECT_EQ(script.file_name, c.file_name);
    // The count is asserted before indexing, so `c.line - 1` stays in range for the sampled line.
    const auto lines = windows_script_lines(c.kind);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines[c.line - 1], c.text);
    EXPECT_EQ(lines.front(), "param(");
    // The separator goes only between lines. Three lines a, b and c give "a\r\nb\r\nc", which is
    // why the text must not end with a newline.
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i)
      joined += std::string(lines[i]) + (i + 1 < lines.size() ? "\r\n" : "");
    EXPECT_EQ(script.text, joined);
    EXPECT_FALSE(script.text.ends_with("\n"));
    // Iterating as unsigned char matters: with a signed char, a byte of 0x80 or more would be
    // negative and would pass the check.
    for (unsigned char ch : script.text) EXPECT_LT(ch, 0x80);
  }
  EXPECT_EQ(windows_script_lines(ScriptKind::portable).back(), "}");
  EXPECT_EQ(windows_script_lines(ScriptKind::installer).back(), "}");
}

// Each platform's launch passes the paths as separate arguments, never inside one command string.
// PowerShell gets fixed flags, then -File and named parameters. /bin/sh gets the script, the pid,
// the source, the target and "--silent" for the installer kind.
TEST(UpdateScriptTest, EachSystemStartsItsScriptWithThePathsAsArgumentsOnly) {
  const auto win = script_launch(platform::windows_x64_platform(), ScriptKind::installer, "C:/d/updates/s.ps1", 4242,
                                 "C:/d/updates/1.0/Setup.exe", "C:/Program Files/Vexa/VexaLauncher.exe");
  EXPECT_EQ(win.program, "powershell.exe");
  EXPECT_EQ(win.args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden",
                                                "-File", "C:/d/updates/s.ps1", "-WaitPid", "4242", "-InstallerFile",
                                                "C:/d/updates/1.0/Setup.exe", "-TargetExe",
                                                "C:/Program Files/Vexa/VexaLauncher.exe"}));
  // Only the last six arguments are compared. The portable kind names its files -SourceFile and
  // -TargetFile, where the installer kind uses -InstallerFile and -TargetExe.
  const auto portable = script_launch(platform::windows_x64_platform(), ScriptKind::portable, "s.ps1", 7, "new", "old");
  EXPECT_EQ(std::vector<std::string>(portable.args.end() - 6, portable.args.end()),
            (std::vector<std::string>{"-WaitPid", "7", "-SourceFile", "new", "-TargetFile", "old"}));

  const auto linux = platform::linux_x64_platform();
  // The script path contains an apostrophe and double quotes, yet it must come back verbatim as
  // one argument, with no shell quoting added.
  const auto sh = script_launch(linux, ScriptKind::installer, "/d/it's \"here\"/s.sh", 9, "/d/Setup.AppImage", "/o/x");
  EXPECT_EQ(sh.program, "/bin/sh");
  EXPECT_EQ(sh.args, (std::vector<std::string>{"/d/it's \"here\"/s.sh", "9", "/d/Setup.AppImage", "/o/x", "--silent"}));
  const auto script = update_script(linux.family, ScriptKind::portable);
  EXPECT_EQ(script.file_name, "apply-portable-update.sh");
  EXPECT_TRUE(script.text.starts_with("#!/bin/sh\n"));
}

// A child process that stands for the running launcher until `end`.
class StandInLauncher {
 public:
  // The child replaces itself with a 60-second sleep, giving the update script a real pid to wait
  // on. `_exit(127)` keeps a child whose exec failed from returning into the test and running it a
  // second time.
  StandInLauncher() {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~StandInLauncher() { end(); }
  int pid() const { return pid_; }
  // Safe to call twice: pid_ becomes -1 after the first call, so the destructor does nothing after
  // an explicit end. It also does nothing if fork failed. waitpid reaps the child so that no
  // zombie is left behind under that pid.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Polls every 20 ms until the path exists, so the 15-second default allows about 750 checks.
// Returns false if the limit passes first.
bool wait_for_file(const fs::path& path, std::chrono::seconds limit = 15s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The new "launcher": it notes where it was started from beside itself.
const std::string kNewLauncher = "#!/bin/sh\nprintf '%s' \"$0\" > \"$0.note\" && mv -- \"$0.note\" \"$0.started\"\n";
// The old launcher only exits; comparing the file's content against it shows whether the swap has
// happened yet.
const std::string kOldLauncher = "#!/bin/sh\nexit 0\n";
const std::string kPortable = "VexaLauncher-Portable-x86_64.AppImage";

class InstallTest : public UpdaterTest {
 protected:
  // The version folder is the release tag v0.5.0 without its leading "v".
  fs::path downloaded(const std::string& name = kPortable) const { return data / "updates" / "0.5.0" / name; }
  // kNewLauncher writes a .note file and then renames it, so the .started marker only appears once
  // its content is complete.
  fs::path marker() const {
    fs::path m = exe;
    return m += ".started";
  }
  // A newer release whose file already lies verified in the updates folder.
  void downloaded_release(const std::vector<ReleaseFile>& files) {
    // Writing the files where the download would put them lets the check find them and end in
    // downloaded without fetching anything. The recorder is then cleared, so later phase checks
    // see only what follows. make() must have run first.
    publish("v0.5.0", files);
    for (const auto& f : files) test::write_file(downloaded(f.name), f.bytes);
    ASSERT_EQ(check_for_update(*updater).phase, UpdatePhase::downloaded);
    recorder.clear();
  }
  // work holds references to operations and games, which are declared before it. Tests open pack
  // operations or add games there to hold the installation back.
  OperationsMap operations;
  RunningGames games;
  RunningWork work{operations, games};
};

// Refusals come in order: no downloaded path, then a path without asset metadata, then a file
// altered after verification, then manual mode, then an unknown executable. None of them exits or
// writes the script.
TEST_F(InstallTest, RefusesWithoutAVerifiedDownloadOrAKnownExecutable) {
  make();
  auto no_file = install_update(*updater);
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error(),
            user_error(ErrorCode::download_failed, "Обновление не скачано", "Сначала скачайте обновление."));
  updater->change([&](LauncherUpdateState& s) { s.downloaded_path = downloaded().string(); });
  auto no_asset = install_update(*updater);
  EXPECT_EQ(no_asset.error(), user_error(ErrorCode::download_failed, "Нет метаданных обновления", ""));

  downloaded_release({{kPortable, kNewLauncher}});
  // Overwriting the verified file makes its size and SHA-256 no longer match the listed ones.
  test::write_file(downloaded(), "changed");
  auto changed = install_update(*updater);
  EXPECT_EQ(changed.error().code, ErrorCode::integrity);
  EXPECT_EQ(changed.error().title, "Файл обновления повреждён");
  // The button the card shows next for this copy, which installs itself.
  EXPECT_EQ(changed.error().message, "Проверка размера или SHA-256 не прошла. Нажмите «Обновить до v0.5.0» ещё раз.");
  // An integrity failure drops the state back to available and clears the downloaded path, so the
  // next attempt downloads again.
  EXPECT_EQ(updater->snapshot().phase, UpdatePhase::available);
  EXPECT_FALSE(updater->snapshot().downloaded_path);
  EXPECT_EQ(recorder.phases(), std::vector<std::string>{"available"});

  make(InstallMode::manual);
  downloaded_release({{kPortable, kNewLauncher}});
  EXPECT_EQ(install_update(*updater).error().title, "Режим разработки");

  make(InstallInfo{.mode = InstallMode::portable, .can_auto_install = true, .executable = std::nullopt}, 0);
  downloaded_release({{kPortable, kNewLauncher}});
  EXPECT_EQ(install_update(*updater).error(), user_error(ErrorCode::unknown, "Путь к запущенной программе неизвестен",
                                                         "Не удалось определить расположение запущенного файла."));
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(fs::exists(data / "updates" / "apply-portable-update.sh"));
}

// The third field false lists the file without a digest. The chain still downloads it but ends in
// error, and a later download or install is refused with integrity.
TEST_F(InstallTest, AReleaseWithoutADigestIsDownloadedButNeverInstalled) {
  make();
  publish("v0.5.0", {{kPortable, kNewLauncher, false}});
  auto s = run_update_check(*updater, work);
  EXPECT_EQ(s.phase, UpdatePhase::error);
  EXPECT_TRUE(s.error->starts_with("Обновление без контрольной суммы: В релизе GitHub для файла «" + kPortable +
                                   "» не указан SHA-256"))
      << *s.error;
  EXPECT_EQ(recorder.phases(),
            (std::vector<std::string>{"checking", "available", "downloading", "downloaded", "error"}));
  auto again = run_update_download(*updater, work);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::integrity);
  EXPECT_EQ(install_update(*updater).error().code, ErrorCode::integrity);
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(fs::exists(data / "updates" / "apply-portable-update.sh"));
}

// In manual mode the check only reports available; no request ever reaches the asset URL.
TEST_F(InstallTest, ACopyThatCannotInstallItselfOnlyLearnsOfTheUpdate) {
  make(InstallMode::manual);
  publish("v0.5.0", {{kPortable, kNewLauncher}});
  EXPECT_EQ(run_update_check(*updater, work).phase, UpdatePhase::available);
  EXPECT_TRUE(net.requests_to(testing::asset_url("v0.5.0", kPortable)).empty());
}

TEST_F(InstallTest, AFailedAutomaticInstallationEndsInTheErrorPhaseAndIsAnswered) {
  make();
  publish("v0.5.0", {{kPortable, kNewLauncher}});
  (void)check_for_update(*updater);
  // Removing the file during the pause before installing makes the final verification fail. The
  // phases then run installing, available, error, and the stored error equals the answer's text().
  clock.on_sleep = [&](std::size_t) { fs::remove(downloaded()); };  // gone during the pause
  auto answer = run_update_download(*updater, work);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().title, "Файл обновления повреждён");
  const auto s = updater->snapshot();
  EXPECT_EQ(s.phase, UpdatePhase::error);
  EXPECT_EQ(s.error, answer.error().text());
  auto phases = recorder.phases();
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(phases.end() - 3, phases.end()),
            (std::vector<std::string>{"installing", "available", "error"}));
  EXPECT_EQ(exits, 0);
}

TEST_F(InstallTest, TheAutomaticInstallationWaitsForPackWorkAndGamesThenSwapsThePortableCopy) {
  // Blanks, quotes and apostrophes in both the folder and file names test the script's quoting of
  // the paths.
  const fs::path folder = temp / "Vexa \"Games\" it's here";
  exe = folder / "Vexa Launcher 'x' \"y\"";
  test::write_file(exe, kOldLauncher);
  StandInLauncher launcher;
  make(InstallMode::portable, launcher.pid());
  publish("v0.5.0", {{kPortable, kNewLauncher}});

  {
    // While the operation from begin_operation exists, the check stops at downloaded. The block
    // limits it to this first check.
    auto operation = begin_operation(operations, games, "pack-a");
    ASSERT_TRUE(operation);
    EXPECT_EQ(run_update_check(*updater, work).phase, UpdatePhase::downloaded);
  }
  EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"checking", "available", "downloading", "downloaded"}));
  // A running game holds the installation back as well. No recorded sleeps means the pre-exit
  // pause was never reached.
  games.add("pack-b");
  EXPECT_EQ(run_update_check(*updater, work).phase, UpdatePhase::downloaded);
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(clock.sleeps().empty());

  // With neither a pack operation nor a game left, the already-downloaded file skips downloading.
  // One 900 ms pause precedes the single exit request.
  games.remove("pack-b");
  recorder.clear();
  auto s = run_update_check(*updater, work);
  EXPECT_EQ(s.phase, UpdatePhase::installing);
  EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"checking", "downloaded", "installing"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{900ms}));
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(fs::exists(data / "updates" / "apply-portable-update.sh"));
  // A second installation while this one is under way is refused.
  EXPECT_EQ(install_update(*updater).error().code, ErrorCode::busy);

  // The script waits for the launcher's process before it touches anything.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(test::read_file(exe), kOldLauncher);
  launcher.end();
  ASSERT_TRUE(wait_for_file(marker()));
  EXPECT_EQ(test::read_file(marker()), exe.string());
  EXPECT_EQ(test::read_file(exe), kNewLauncher);
  // After a successful swap the .bak copy and the downloaded file are gone, and the folder holds
  // only the executable and its marker.
  fs::path backup = exe;
  backup += ".bak";
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(downloaded()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{exe.filename().string(), marker().filename().string()}));
}

// The swap needs new files in the executable's folder. Where none can be made, the
// launcher says so and keeps running instead of leaving for a swap that cannot happen.
TEST_F(InstallTest, APortableCopyInAFolderThatCannotBeWrittenStaysAndSaysWhy) {
  // The folder is left with read and execute only; full permissions are restored after the loop so
  // it can be read and removed.
  const fs::path locked = temp / "locked";
  test::write_file(locked / "vexalauncher", kOldLauncher);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // A regular file standing where a parent folder is expected.
  test::write_file(temp / "a file", "not a folder");
  struct Case {
    std::string what;
    fs::path executable;
  };
  std::vector<Case> cases{{"a file system that takes no new files", "/sys/kernel/vexalauncher"},
                          {"a file where the folder should be", temp / "a file" / "vexalauncher"}};
  // Permission bits do not stop the superuser.
  if (::geteuid() != 0) cases.push_back({"a folder without write permission", locked / "vexalauncher"});
  // Each case builds a fresh updater with the file already verified. The check must end in error
  // naming the parent folder. Nothing exits, no script is written, the download is kept, and a
  // direct install fails with filesystem.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exe = c.executable;
    make();
    downloaded_release({{kPortable, kNewLauncher}});
    auto s = run_update_check(*updater, work);
    EXPECT_EQ(s.phase, UpdatePhase::error);
    ASSERT_TRUE(s.error);
    EXPECT_TRUE(s.error->starts_with("Нет доступа к папке лаунчера: Обновление нельзя установить: в папку «" +
                                     c.executable.parent_path().string() + "» нельзя записать"))
        << *s.error;
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(fs::exists(data / "updates" / "apply-portable-update.sh"));
    EXPECT_EQ(test::read_file(downloaded()), kNewLauncher);
    auto direct = install_update(*updater);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().code, ErrorCode::filesystem);
    EXPECT_EQ(exits, 0);
  }
  fs::permissions(locked, fs::perms::owner_all);
  // Without superuser rights, the old launcher inside the locked folder must still be untouched.
  if (::geteuid() != 0) {
    EXPECT_EQ(test::read_file(locked / "vexalauncher"), kOldLauncher);
  }
}

// An uninstall file is placed beside the executable before detect_install_mode runs; the assertion
// that follows requires installer mode.
TEST_F(InstallTest, AnInstalledCopyRunsTheInstallerSilentlyAndStartsTheInstalledLauncher) {
  const fs::path folder = temp / "installed";
  test::write_file(exe, kOldLauncher);
  test::write_file(exe.parent_path() / "uninstall", "#!/bin/sh\n");
  test::write_file(temp / "payload", kNewLauncher);
  const std::string setup = "VexaLauncher-Setup-x86_64.AppImage";
  // The fake installer exits with 3 unless its first argument is --silent. Otherwise it copies the
  // payload over the executable, so the marker appearing proves the flag was passed and the
  // installed launcher was started.
  const std::string installer = "#!/bin/sh\n[ \"$1\" = --silent ] || exit 3\ncp -- '" + (temp / "payload").string() +
                                "' '" + exe.string() + "' && chmod +x -- '" + exe.string() + "'\n";
  StandInLauncher launcher;
  make(detect_install_mode(exe), launcher.pid());
  ASSERT_EQ(updater->snapshot().install_mode, InstallMode::installer);
  publish("v0.5.0", {{kPortable, kNewLauncher}, {setup, installer}});

  EXPECT_EQ(run_update_check(*updater, work).phase, UpdatePhase::installing);
  // In installer mode the Setup file is chosen rather than the portable one.
  EXPECT_EQ(updater->snapshot().asset->name, setup);
  EXPECT_EQ(exits, 1);
  launcher.end();
  ASSERT_TRUE(wait_for_file(marker()));
  EXPECT_EQ(test::read_file(exe), kNewLauncher);
  EXPECT_TRUE(fs::exists(downloaded(setup)));  // the installer stays in its version folder
}

}  // namespace
}  // namespace vexa::launcher_updater
