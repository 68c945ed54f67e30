// The release check and the download against a fake GitHub on the fake network.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "launcher_updater/check.h"
#include "launcher_updater/download.h"
#include "launcher_updater/updater_fixture.h"

namespace vexa::launcher_updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::asset_url;
using testing::kApiUrl;
using testing::release_json;
using testing::ReleaseFile;
using testing::UpdaterTest;

// The asset name this platform's check picks from a release, as the first test shows with two
// assets published.
const std::string kPortable = "VexaLauncher-Portable-x86_64.AppImage";

// Each test gets an updater made by the fixture.
class CheckTest : public UpdaterTest {
 protected:
  CheckTest() { make(); }
};

// The check must choose the portable asset over the setup file and give its size and digest, with
// progress set to 0 of 1000.
TEST_F(CheckTest, ANewerReleaseIsAvailableWithItsFileAndTheCheckAsksGitHubForJson) {
  const std::string bytes = test::random_bytes(1000);
  // A tag with both a lower and an upper "v" in front; the expected version 0.4.6 has both letters
  // gone.
  publish("vV0.4.6", {{"VexaLauncher-Setup-x86_64.AppImage", "setup"}, {kPortable, bytes}});
  auto s = check_for_update(*updater);
  EXPECT_EQ(s.phase, UpdatePhase::available);
  EXPECT_EQ(s.latest_version, "0.4.6");
  EXPECT_EQ(s.release_name, "VexaLauncher vV0.4.6");
  EXPECT_EQ(s.release_notes, "Что нового");
  EXPECT_EQ(s.release_url, "https://github.com/Drevik23/Vexa_Launcher/releases/tag/vV0.4.6");
  EXPECT_EQ(s.published_at, "2025-03-01T12:00:00Z");
  ASSERT_TRUE(s.asset);
  EXPECT_EQ(*s.asset,
            (LauncherReleaseAssetInfo{kPortable, asset_url("vV0.4.6", kPortable), 1000, test::sha256_hex(bytes)}));
  EXPECT_EQ(s.progress_bytes_done, 0u);
  EXPECT_EQ(s.progress_bytes_total, 1000u);
  // The check time is kept as text ending in Z.
  EXPECT_TRUE(s.checked_at && s.checked_at->ends_with("Z"));
  // Listeners saw two states: checking, then available.
  EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"checking", "available"}));
  auto seen = net.requests_to(kApiUrl);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
  // The log names the running version and the new one.
  EXPECT_NE(log_text().find("Найдено обновление VexaLauncher: 0.4.5 -> 0.4.6"), std::string::npos);
}

TEST_F(CheckTest, TagsThatAreNotNewerLeaveTheCopyUpToDate) {
  // A tag equal to the running version, one with a pre-release or build suffix, and tags that hold
  // no version all count as not newer.
  for (const std::string tag : {"v0.4.5", "V0.4.5", "0.4.5-beta", "1.0.0+5", "nightly", "release-2"}) {
    SCOPED_TRACE(tag);
    // Forgets what the fake network served and saw, so each tag is checked alone.
    net.clear();
    publish(tag, {{kPortable, "x"}});
    auto s = check_for_update(*updater);
    EXPECT_EQ(s.phase, UpdatePhase::up_to_date);
    EXPECT_TRUE(s.asset);  // chosen although nothing will be downloaded
    EXPECT_FALSE(s.downloaded_path);
  }
}

// A release whose asset is already on disk with the right bytes is marked downloaded without a
// download.
TEST_F(CheckTest, ANewerReleaseWhoseFileIsAlreadyVerifiedOnDiskIsDownloaded) {
  const std::string bytes = "new launcher";
  publish("v0.5.0", {{kPortable, bytes}});
  // The place download_update would write to: data/updates/<version>/<asset name>.
  test::write_file(data / "updates" / "0.5.0" / kPortable, bytes);
  auto s = check_for_update(*updater);
  EXPECT_EQ(s.phase, UpdatePhase::downloaded);
  EXPECT_EQ(s.downloaded_path, (data / "updates" / "0.5.0" / kPortable).string());
  // Progress shows the whole file done.
  EXPECT_EQ(s.progress_bytes_done, bytes.size());
  EXPECT_EQ(s.progress_bytes_total, bytes.size());

  test::write_file(data / "updates" / "0.5.0" / kPortable, "changed bytes");  // same size, other digest
  // The listing now publishes a digest that differs from the file's, so the file on disk no longer
  // counts and the update is offered again.
  net.serve(kApiUrl, release_json("v0.5.0", {{kPortable, "new launcheR"}}).dump());
  EXPECT_EQ(check_for_update(*updater).phase, UpdatePhase::available);
}

TEST_F(CheckTest, FailuresEndInTheErrorPhaseAndKeepThePreviousRelease) {
  publish("v0.5.0", {{kPortable, "x"}});
  // The state from a good check, which no failure below may change.
  const auto before = check_for_update(*updater);
  auto long_release = release_json("v0.6.0", {{kPortable, "x"}});
  // Five mebibytes of release notes, to exceed the response size the check will accept.
  long_release["body"] = std::string(5 << 20, 'n');
  const std::string long_listing = long_release.dump();

  // A label for the trace, what goes wrong on the network, and how the error text must begin.
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error_prefix;
  };
  // An empty prefix means any error text is accepted, as for the offline case.
  const Case cases[] = {
      {"status", [&] { net.script(kApiUrl, {test::Answer::status_only(500)}); }, "GitHub ответил HTTP 500."},
      {"not json", [&] { net.serve(kApiUrl, "<html>rate limit</html>"); }, "Некорректный JSON релиза GitHub: "},
      {"no tag", [&] { net.serve(kApiUrl, R"({"name":"x"})"); }, "Некорректный JSON релиза GitHub: "},
      {"cut body",
       [&] { net.script(kApiUrl, {test::Answer{.body = release_json("v0.6.0", {}).dump(), .cut_after = 10}}); },
       "Сервер недоступен: "},
      {"too long, length stated", [&] { net.serve(kApiUrl, long_listing); }, "Слишком большой ответ GitHub: "},
      {"too long, in chunks", [&] { net.script(kApiUrl, {test::Answer{.body = long_listing, .chunked = true}}); },
       "Слишком большой ответ GitHub: "},
      {"offline", [&] { net.stop(); }, ""},
  };
  // Each failure is set up on top of the last one; each replaces the answer, and offline comes
  // last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    recorder.clear();
    auto s = check_for_update(*updater);
    EXPECT_EQ(s.phase, UpdatePhase::error);
    ASSERT_TRUE(s.error);
    EXPECT_TRUE(s.error->starts_with(c.error_prefix)) << *s.error;
    // The version and asset from the earlier check are kept rather than cleared.
    EXPECT_EQ(s.latest_version, before.latest_version);
    EXPECT_EQ(s.asset, before.asset);
    EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"checking", "error"}));
  }
  // Failures are also logged as warnings.
  EXPECT_NE(log_text().find("warn updater Не удалось проверить обновление лаунчера: "), std::string::npos);
}

TEST_F(CheckTest, NoPublishedReleaseMeansUpToDateWithTheReleasesPage) {
  // A first check fills the release fields, so the later one must clear them.
  publish("v0.5.0", {{kPortable, "x"}});
  (void)check_for_update(*updater);
  net.clear();  // 404 from now on
  // A 404 counts as "no release yet", not as an error.
  auto s = check_for_update(*updater);
  EXPECT_EQ(s.phase, UpdatePhase::up_to_date);
  EXPECT_EQ(s.release_url, "https://github.com/Drevik23/Vexa_Launcher/releases");
  EXPECT_FALSE(s.latest_version);
  EXPECT_FALSE(s.asset);
  EXPECT_FALSE(s.release_name);
  // The serialized state has asset set to null, not left out.
  EXPECT_EQ(serialize_update_state(s)["asset"], nullptr);
  EXPECT_NE(log_text().find("Официальных релизов лаунчера на GitHub пока нет."), std::string::npos);
}

TEST_F(CheckTest, ACheckWhileBusyChangesNothingAndSendsNothing) {
  // Checking, downloading and installing each count as busy.
  for (auto phase : {UpdatePhase::checking, UpdatePhase::downloading, UpdatePhase::installing}) {
    updater->change([&](LauncherUpdateState& s) { s.phase = phase; });
    recorder.clear();
    // The check gives back the current state unchanged.
    EXPECT_EQ(check_for_update(*updater).phase, phase);
    // No listener hears of it.
    EXPECT_TRUE(recorder.states().empty());
  }
  // No phase sent a request.
  EXPECT_TRUE(net.requests().empty());
}

TEST(UpdateTargetTest, TheFileNameIsThePlainLastComponentAndTheFolderTheCleanedVersion) {
  const fs::path root = "/data";
  // A version and an asset name, and the path expected, or none where the name is refused.
  struct Case {
    std::string version, name;
    std::optional<fs::path> expected;
  };
  // The version becomes a folder name with unsafe characters replaced by "_"; é turns into a
  // single "_". Only the last part of the name is kept, whether split by / or \. Names that are
  // "..", end in "..", hold a space or non-ASCII, or are empty are refused.
  const Case cases[] = {
      {"0.5.0", "App.exe", root / "updates/0.5.0/App.exe"},
      {"1.0 beta", "sub/App.exe", root / "updates/1.0_beta/App.exe"},
      {"1.0-é", "x\\y\\App_1.AppImage", root / "updates/1.0-_/App_1.AppImage"},
      {"1", "..", std::nullopt},
      {"1", "a/..", std::nullopt},
      {"1", "a b.exe", std::nullopt},
      {"1", "", std::nullopt},
      {"1", "файл.exe", std::nullopt},
  };
  // Each case either gives its path or fails with the same error naming the refused asset.
  for (const auto& c : cases) {
    auto path = update_target_path(root, c.version, c.name);
    if (c.expected) {
      ASSERT_TRUE(path) << c.name;
      EXPECT_EQ(*path, *c.expected);
    } else {
      ASSERT_FALSE(path) << c.name;
      EXPECT_EQ(path.error(), user_error(ErrorCode::manifest_invalid, "Некорректное имя файла обновления",
                                         "Имя ассета «" + c.name + "» отклонено проверкой безопасности."));
    }
  }
}

TEST(UpdateTargetTest, AnExistingFileMatchesByItsSizeAndDigest) {
  test::TempDir dir;
  test::write_file(dir / "f", "abc");
  fs::create_directory(dir / "folder");
  // With no digest, only the size is compared: 3 bytes for "abc".
  EXPECT_TRUE(existing_update_matches(dir / "f", 3, std::nullopt));
  std::string upper = test::sha256_hex("abc");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digest matches in upper case too.
  EXPECT_TRUE(existing_update_matches(dir / "f", 3, upper));
  EXPECT_FALSE(existing_update_matches(dir / "f", 4, std::nullopt));
  EXPECT_FALSE(existing_update_matches(dir / "f", 3, test::sha256_hex("abd")));
  // A missing file does not match, and neither does a folder.
  EXPECT_FALSE(existing_update_matches(dir / "missing", 0, std::nullopt));
  EXPECT_FALSE(existing_update_matches(dir / "folder", 0, std::nullopt));
}

class DownloadTest : public UpdaterTest {
 protected:
  DownloadTest() { make(); }
  // Where the asset of a given version is saved.
  fs::path target(const std::string& version = "0.5.0") const { return data / "updates" / version / kPortable; }
  // Publishes and checks, then clears the recorder so a test sees only the states of its download.
  LauncherUpdateState checked(const std::vector<ReleaseFile>& files, const std::string& tag = "v0.5.0") {
    publish(tag, files);
    auto s = check_for_update(*updater);
    recorder.clear();
    return s;
  }
};

TEST_F(DownloadTest, RefusalsLeaveTheStateAlone) {
  // With no check done there is no asset, so the download is refused with download_failed.
  auto none = download_update(*updater);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), user_error(ErrorCode::download_failed, "Файл обновления не найден",
                                     "В последнем релизе GitHub отсутствует установочный файл для вашей ОС."));
  // An asset with a refused name but no version: the missing version is reported first.
  updater->change([](LauncherUpdateState& s) { s.asset = LauncherReleaseAssetInfo{"a/..", "u", 1, {}}; });
  auto no_version = download_update(*updater);
  ASSERT_FALSE(no_version);
  EXPECT_EQ(no_version.error().title, "Версия неизвестна");
  updater->change([](LauncherUpdateState& s) { s.latest_version = "1.0"; });
  recorder.clear();
  // With a version, the name check now fails, as in update_target_path.
  auto bad_name = download_update(*updater);
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().code, ErrorCode::manifest_invalid);
  // Refusals send no state to listeners and make no request.
  EXPECT_TRUE(recorder.states().empty());
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(DownloadTest, TheFileIsDownloadedVerifiedAndReportedOrTakenFromDisk) {
  const std::string bytes = test::random_bytes(300'000);
  // 300000 random bytes, enough to arrive in more than one piece.
  checked({{kPortable, bytes}});
  auto s = download_update(*updater);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->phase, UpdatePhase::downloaded);
  EXPECT_EQ(s->downloaded_path, target().string());
  EXPECT_EQ(s->progress_bytes_done, bytes.size());
  EXPECT_EQ(test::read_file(target()), bytes);
  // The first state sent is downloading, with the total already known.
  EXPECT_EQ(recorder.states().front().phase, UpdatePhase::downloading);
  EXPECT_EQ(recorder.states().front().progress_bytes_total, bytes.size());
  EXPECT_NE(log_text().find("Обновление лаунчера скачано: " + target().string()), std::string::npos);

  // Already there and verified: no request at all.
  net.forget_requests();
  recorder.clear();
  auto again = download_update(*updater);
  // The file is found on disk and verified, so only downloaded is sent.
  EXPECT_EQ(again->phase, UpdatePhase::downloaded);
  EXPECT_EQ(recorder.phases(), std::vector<std::string>{"downloaded"});
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(DownloadTest, ADigestMismatchIsRefusedAndAMissingDigestChecksTheSizeOnly) {
  const std::string bytes = test::random_bytes(5000);
  publish("v0.5.0", {{kPortable, bytes}});
  (void)check_for_update(*updater);
  // The asset URL now serves other bytes of the same length, so only the digest shows the
  // mismatch.
  net.serve(asset_url("v0.5.0", kPortable), test::random_bytes(5000, 2));  // same size, other bytes
  auto bad = download_update(*updater);
  // A bad digest comes back as a state in the error phase, not as a refusal.
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->phase, UpdatePhase::error);
  EXPECT_NE(bad->error->find("Контрольная сумма файла " + kPortable + " не совпала"), std::string::npos) << *bad->error;
  EXPECT_EQ(bad->progress_speed, 0u);
  // Four requests to the asset URL before the download gives up.
  EXPECT_EQ(net.requests_to(asset_url("v0.5.0", kPortable)).size(), 4u);
  // The bytes that failed the digest are not left at the target.
  EXPECT_FALSE(fs::exists(target()));

  // The third field publishes no digest, so a size match is enough.
  checked({{kPortable, bytes, false}});
  EXPECT_FALSE(updater->snapshot().asset->sha256);
  auto by_size = download_update(*updater);
  EXPECT_EQ(by_size->phase, UpdatePhase::downloaded);
}

TEST_F(DownloadTest, ACancelledDownloadGoesBackToAvailableAndResumesWithARangeRequest) {
  const std::string bytes = test::random_bytes(400'000);
  checked({{kPortable, bytes}});
  const std::string url = asset_url("v0.5.0", kPortable);
  // Pieces of 8192 bytes every 20 ms keep the download running long enough to cancel.
  net.script(url, {test::Answer{.body = bytes, .piece_delay = 20ms, .piece_size = 8192}});
  auto job = std::async(std::launch::async, [&] { return download_update(*updater); });
  // Waits until some bytes have arrived before cancelling.
  ASSERT_TRUE(recorder.wait_for([](const auto& s) { return s.progress_bytes_done > 0; }));

  // A second download while this one runs starts nothing.
  auto second = download_update(*updater);
  // The running download's state comes back; nothing new starts.
  EXPECT_EQ(second->phase, UpdatePhase::downloading);
  cancel_update_download(*updater);
  auto cancelled = job.get();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->phase, UpdatePhase::available);
  // Progress goes back to 0 while the total stays known.
  EXPECT_EQ(cancelled->progress_bytes_done, 0u);
  EXPECT_EQ(cancelled->progress_bytes_total, bytes.size());
  EXPECT_FALSE(cancelled->error);
  EXPECT_EQ(net.requests_to(url).size(), 1u);
  fs::path part = target();
  part += ".part";
  // The bytes received so far stay in a .part file beside the target.
  const auto kept = fs::file_size(part);
  ASSERT_GT(kept, 0u);

  cancel_update_download(*updater);  // nothing runs: nothing happens
  net.serve(url, bytes);
  // The download resumes from the kept bytes instead of starting over.
  auto resumed = download_update(*updater);
  EXPECT_EQ(resumed->phase, UpdatePhase::downloaded);
  auto seen = net.requests_to(url);
  ASSERT_EQ(seen.size(), 2u);
  // The second request asks for the bytes from the kept size on.
  EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(test::read_file(target()), bytes);
}

TEST_F(DownloadTest, ProgressIsPacedAndTheSpeedMeasuredOverWindows) {
  // The tally's states should carry the downloading phase.
  updater->change([](LauncherUpdateState& s) { s.phase = UpdatePhase::downloading; });
  recorder.clear();
  // A tally for 1000 bytes in total.
  ProgressTally tally(*updater, 1000);
  tally.report(100);  // the first report goes out at once
  clock.advance(50ms);
  tally.report(100);  // too soon
  clock.advance(80ms);
  // 130 ms after the first report, so this one goes out with 300 done.
  tally.report(100);
  clock.advance(300ms);  // 430 ms since the window began
  tally.report(100);
  // 400 minus 1000 would go below zero, so done is held at 0; this report is too soon to go out.
  tally.report(-1000);  // more taken back than counted: 0, not a huge number
  tally.report(1000);   // the total always goes out
  auto states = recorder.states();
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].progress_bytes_done, 100u);
  EXPECT_EQ(states[0].progress_speed, 0u);
  EXPECT_EQ(states[1].progress_bytes_done, 300u);
  EXPECT_EQ(states[2].progress_bytes_done, 400u);
  // 400 bytes over the 430 ms since the window began: 400 * 1000 / 430 = 930 bytes per second.
  EXPECT_EQ(states[2].progress_speed, 400u * 1000 / 430);
  // The second report and the one after the clamp never went out, leaving four states.
  EXPECT_EQ(states[3].progress_bytes_done, 1000u);
  for (const auto& s : states) {
    EXPECT_EQ(s.phase, UpdatePhase::downloading);
    EXPECT_EQ(s.progress_bytes_total, 1000u);
  }
}

}  // namespace
}  // namespace vexa::launcher_updater
