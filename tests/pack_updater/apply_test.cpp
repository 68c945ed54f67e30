/*
 * Checks apply_pack_update against a scripted fake network. The fixture's update serves a
 * PackBuilder's files, runs check_pack_files to compare the instance with the manifest, then
 * applies that check result with the player's conflict resolutions. Files are fetched or extracted
 * into .vexalauncher/staging/<version> and only then committed, after which the pack state and
 * cached manifest are written and replaced player edits land in .vexalauncher/backups. The cases
 * cover fresh installs, kept and replaced conflicts, failures and cancellation that leave the
 * instance unchanged, resumed staged downloads, late player edits, planted links and hostile
 * archives.
 */
#include "pack_updater/apply.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "archive_fixture.h"
#include "fsutil/fsutil.h"
#include "http/client.h"
#include "log/logger.h"
#include "pack_fixture.h"
#include "support/fake_clock.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vexa::pack {
namespace {

using namespace std::chrono_literals;
using catalog::ConflictKind;
using test::PackBuilder;
using vexa::test::Answer;

// Hex SHA-256 of a string, used to build expected records and backup listings.
std::string sha(const std::string& s) { return vexa::test::sha256_hex(s); }

class ApplyUpdate : public ::testing::Test {
 protected:
  vexa::test::FakeNetwork net;
  // Every request goes through the fake network, which a test scripts per URL.
  http::HttpClient client{net.overrides()};
  vexa::test::TempDir dir;
  fs::path instance = dir / "instance";
  Logger logger{RedactionSources{}};
  test::Events events;
  vexa::test::FakeClock clock;
  // One token shared by every apply in a test; setting it cancelled stops an apply running on
  // another thread.
  CancelToken token;
  ApplyOptions options;

  void SetUp() override {
    options.clock = &clock;
    // One tebibyte of free space, so the space check passes unless a case swaps this function;
    // calling SetUp again restores it.
    options.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); };
  }

  Result<PackCheckResult> check(const PackBuilder& pack) {
    return check_pack_files(events.context(), instance, pack.manifest, token, false);
  }
  Result<PackInstanceState> apply(const PackBuilder& pack, const PackCheckResult& checked,
                                  const Resolutions& resolutions = {}) {
    return apply_pack_update(events.context(), checked, client, logger, instance, pack.manifest, resolutions, token,
                             options);
  }
  // Serves the pack, checks the instance against its manifest and applies the result, stopping
  // with the check's error if the check fails.
  Result<PackInstanceState> update(const PackBuilder& pack, const Resolutions& resolutions = {}) {
    pack.serve(net);
    auto checked = check(pack);
    if (!checked) return fail(checked.error());
    return apply(pack, *checked, resolutions);
  }
  // The folder a given pack version is staged into before commit.
  fs::path staging(const std::string& version) const { return instance / ".vexalauncher/staging" / version; }
  // Everything but the staging folder, whose leftovers a failed run keeps on purpose.
  std::map<std::string, std::string> tree() const {
    auto all = test::snapshot(instance);
    std::erase_if(all, [](const auto& e) { return e.first.starts_with(".vexalauncher/staging"); });
    return all;
  }
  // Empty when the backups folder does not exist, which holds until something has been backed up.
  std::vector<fs::path> backup_folders() const {
    std::vector<fs::path> out;
    if (fs::exists(instance / ".vexalauncher/backups"))
      for (const auto& e : fs::directory_iterator(instance / ".vexalauncher/backups")) out.push_back(e.path());
    return out;
  }
};

PackBuilder version_one() {
  PackBuilder pack("1.0");
  pack.url_file("mods/core.jar", "core v1")
      .url_file("mods/lib.jar", "lib v1")
      .url_file("mods/old.jar", "old v1")
      .url_file("mods/old-edited.jar", "old v1")
      .url_file("mods/old-kept.jar", "old v1")
      .url_file("config/pack.toml", "pack config v1", FileMode::managed, false)
      .url_file("config/ui.toml", "ui v1", FileMode::managed, false)
      .url_file("options.txt", "pack options", FileMode::initial);
  return pack;
}

// Against version_one: core and both configs change, lib stays, extra is new and the three old
// jars are gone.
PackBuilder version_two() {
  PackBuilder pack("2.0");
  pack.url_file("mods/core.jar", "core v2")
      .url_file("mods/lib.jar", "lib v1")
      .url_file("mods/new/extra.jar", "extra v2")
      .url_file("config/pack.toml", "pack config v2", FileMode::managed, false)
      .url_file("config/ui.toml", "ui v2", FileMode::managed, false)
      .url_file("options.txt", "pack options v2", FileMode::initial);
  return pack;
}

TEST_F(ApplyUpdate, FreshInstallPlacesRecordsAndCleansUp) {
  const PackBuilder pack = version_one();
  auto state = update(pack);
  ASSERT_TRUE(state) << state.error().text();

  for (const auto& file : pack.manifest.files)
    EXPECT_EQ(vexa::test::read_file(instance / file.path), pack.contents.at(file.path)) << file.path;
  EXPECT_EQ(read_pack_state(instance), *state);
  EXPECT_EQ(read_cached_manifest(instance), pack.manifest);
  EXPECT_EQ(state->version, "1.0");
  EXPECT_EQ(state->managed.size(), pack.manifest.files.size());
  EXPECT_EQ(state->managed.at("options.txt").mode, FileMode::initial);
  // Size 7 is the length of "core v1"; the mtime is read back from the placed file without
  // following links, and the two trailing fields stay empty for a file placed as the pack has it.
  EXPECT_EQ(state->managed.at("mods/core.jar"),
            (ManagedFileRecord{sha("core v1"), 7, file_mtime_ms(*platform::stat_no_follow(instance / "mods/core.jar")),
                               FileMode::managed, std::nullopt, std::nullopt}));
  // A clean run removes its staging folder, and a fresh install has nothing to back up.
  EXPECT_FALSE(fs::exists(staging("1.0")));
  EXPECT_TRUE(backup_folders().empty());

  auto download = events.of_stage(ProgressStage::download);
  ASSERT_GE(download.size(), 2u);
  EXPECT_EQ(download.front().label, "Подготовка загрузки файлов сборки");
  // Eight of eight are the eight files of version_one.
  EXPECT_EQ(download.back().label, "Загрузка файлов (8 / 8)");
  EXPECT_EQ(download.back().files_done, 8u);
  EXPECT_EQ(events.events().back().label, "Применение файлов сборки");

  // Right after, the instance is up to date from its metadata alone.
  auto again = check(pack);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->downloads.empty() && again->conflicts.empty() && again->deletions.empty());
}

TEST_F(ApplyUpdate, UpdateKeepsThePlayersFilesOrBacksThemUp) {
  ASSERT_TRUE(update(version_one()));
  vexa::test::write_file(instance / "config/pack.toml", "player's pack config");
  vexa::test::write_file(instance / "config/ui.toml", "player's ui");
  vexa::test::write_file(instance / "mods/old-edited.jar", "player's old");
  vexa::test::write_file(instance / "mods/old-kept.jar", "player's kept");
  vexa::test::write_file(instance / "options.txt", "player's options");
  vexa::test::write_file(instance / "mods/mine.jar", "player's mod");

  const PackBuilder pack = version_two();
  pack.serve(net);
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  // Four conflicts, one per edited managed file; options.txt is in initial mode and mods/mine.jar
  // is not in the manifest, so neither conflicts.
  ASSERT_EQ(checked->conflicts.size(), 4u);
  const Resolutions decisions{{"config/pack.toml", ConflictResolution::replace},
                              {"config/ui.toml", ConflictResolution::keep},
                              {"mods/old-edited.jar", ConflictResolution::replace},
                              {"mods/old-kept.jar", ConflictResolution::keep}};
  auto state = apply(pack, *checked, decisions);
  ASSERT_TRUE(state) << state.error().text();

  EXPECT_EQ(vexa::test::read_file(instance / "mods/core.jar"), "core v2");
  EXPECT_EQ(vexa::test::read_file(instance / "mods/new/extra.jar"), "extra v2");
  EXPECT_EQ(vexa::test::read_file(instance / "config/pack.toml"), "pack config v2");
  EXPECT_EQ(vexa::test::read_file(instance / "config/ui.toml"), "player's ui");
  // options.txt stays as the player wrote it, since an initial file that already exists is not
  // overwritten.
  EXPECT_EQ(vexa::test::read_file(instance / "options.txt"), "player's options");
  EXPECT_EQ(vexa::test::read_file(instance / "mods/old-kept.jar"), "player's kept");
  EXPECT_EQ(vexa::test::read_file(instance / "mods/mine.jar"), "player's mod");
  // old.jar was untouched, so it is deleted without a backup; old-edited.jar was edited and marked
  // replace, so it is backed up and then deleted.
  EXPECT_FALSE(fs::exists(instance / "mods/old.jar"));
  EXPECT_FALSE(fs::exists(instance / "mods/old-edited.jar"));

  // One backup folder for the run, holding only the replaced player edits; kept files and the
  // player's own mod are not copied.
  auto backups = backup_folders();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(test::player_files(backups[0]),
            (std::map<std::string, std::string>{{"config", "dir"},
                                                {"config/pack.toml", "file:" + sha("player's pack config")},
                                                {"mods", "dir"},
                                                {"mods/old-edited.jar", "file:" + sha("player's old")}}));

  // Exactly the manifest's files, the kept one as the player's.
  std::vector<std::string> recorded;
  for (const auto& [path, record] : state->managed) recorded.push_back(path);
  EXPECT_EQ(recorded, (std::vector<std::string>{"config/pack.toml", "config/ui.toml", "mods/core.jar", "mods/lib.jar",
                                                "mods/new/extra.jar", "options.txt"}));
  // A kept file records the player's digest as sha256 and the pack's version as target_sha256,
  // which is what kept() reports.
  const auto& kept = state->managed.at("config/ui.toml");
  EXPECT_EQ(kept.sha256, sha("player's ui"));
  EXPECT_EQ(kept.target_sha256, sha("ui v2"));
  EXPECT_TRUE(kept.kept());
  EXPECT_EQ(state->managed.at("options.txt").sha256, sha("player's options"));

  // A second check sees nothing to download, resolve or delete, and lists the kept file on its
  // own.
  auto again = check(pack);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->downloads.empty() && again->conflicts.empty() && again->deletions.empty());
  ASSERT_EQ(again->kept.size(), 1u);
}

TEST_F(ApplyUpdate, EveryConflictNeedsAnAllowedDecisionBeforeAnythingIsFetched) {
  ASSERT_TRUE(update(version_one()));
  vexa::test::write_file(instance / "config/pack.toml", "player's");
  vexa::test::write_file(instance / "mods/core.jar", "player's core");  // required: cannot be kept
  const PackBuilder pack = version_two();
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->conflicts.size(), 2u);
  // Requests from the first install are dropped, so the final check proves both refusals happen
  // before any download.
  net.forget_requests();

  // Only core.jar is decided, so the undecided config/pack.toml is named in the error.
  auto unresolved = apply(pack, *checked, {{"mods/core.jar", ConflictResolution::replace}});
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(),
            with_hint(user_error(ErrorCode::conflict, "Требуется решение по изменённым файлам",
                                 "Обнаружен конфликт файла «config/pack.toml». Выберите, заменить его или оставить."),
                      "Выберите действие для всех конфликтных файлов и повторите запуск."));

  // Keep is refused for core.jar because the file is required.
  auto kept_required = apply(pack, *checked, {{"mods/core.jar", ConflictResolution::keep}});
  ASSERT_FALSE(kept_required);
  EXPECT_EQ(kept_required.error().title, "Обязательный файл нельзя пропустить");
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(ApplyUpdate, FailureBeforeTheCommitLeavesTheInstanceAsItWas) {
  ASSERT_TRUE(update(version_one()));
  vexa::test::write_file(instance / "config/pack.toml", "player's");
  const PackBuilder pack = version_two();
  const std::string core_url = test::kFilesUrl + "mods/core.jar";
  const Resolutions decisions{{"config/pack.toml", ConflictResolution::replace}};

  struct Case {
    const char* name;
    std::function<void()> arrange;
    ErrorCode code;
  };
  const std::vector<Case> cases = {
      {"server error", [&] { net.script(core_url, {Answer::status_only(500)}); }, ErrorCode::download_failed},
      {"digest mismatch", [&] { net.serve(core_url, "core v3"); }, ErrorCode::integrity},
      {"no free space",
       [&] { options.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(64ull << 20); }; },
       ErrorCode::disk_space},
  };
  for (const auto& c : cases) {
    // Snapshot before each case; pack.serve runs before arrange, so the case's script replaces the
    // normal answer for core.jar.
    const auto before = tree();
    pack.serve(net);
    c.arrange();
    auto checked = check(pack);
    ASSERT_TRUE(checked) << c.name;
    auto result = apply(pack, *checked, decisions);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name << ": " << result.error().text();
    EXPECT_EQ(tree(), before) << c.name;
    // Restores the fixture's options, including the free space the disk case replaced.
    SetUp();
  }

  // Cancelled in the middle of a transfer.
  const auto before = tree();
  pack.serve(net);
  // core.jar stalls after three bytes, leaving a .part file in staging while the apply waits.
  net.script(core_url, {Answer{.body = "core v2", .stall_after = 3}});
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  auto job = std::async(std::launch::async, [&] { return apply(pack, *checked, decisions); });
  // Cancelling only once the part file exists makes sure the cancel lands in the middle of the
  // transfer.
  EXPECT_TRUE(vexa::test::poll_until([&] { return fs::exists(staging("2.0") / "files/mods/core.jar.part"); }))
      << "the transfer did not start";
  token.set_cancelled();
  auto cancelled = job.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
  EXPECT_EQ(tree(), before);
  // tree() leaves out staging, so the instance compares equal while the partial download remains
  // for the next run.
  EXPECT_TRUE(fs::exists(staging("2.0") / "files/mods/core.jar.part")) << "kept for the next run";
}

TEST_F(ApplyUpdate, ASecondRunResumesWhatTheFirstStaged) {
  ASSERT_TRUE(update(version_one()));
  const PackBuilder pack = version_two();
  const std::string core_url = test::kFilesUrl + "mods/core.jar";
  const std::string extra_url = test::kFilesUrl + "mods/new/extra.jar";
  pack.serve(net);
  // No range support and a cut after three bytes sent one at a time leave "cor" in the part file
  // after the first run.
  net.script(core_url, {Answer{.body = "core v2", .ranges = false, .cut_after = 3, .piece_size = 1}});
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  // With several workers, core.jar's failure stops the other transfers wherever the
  // scheduler has got them (staged, a part file, not begun), and a request already sent
  // may reach the server after the run. One worker takes the queue from its end, so
  // core.jar, first in the manifest, fails only once every other file is staged.
  options.workers = 1;
  auto first = apply(pack, *checked);
  // Restores the default worker count for the second run.
  options.workers = ApplyOptions{}.workers;
  ASSERT_FALSE(first);
  ASSERT_EQ(vexa::test::read_file(staging("2.0") / "files/mods/core.jar.part"), "cor");
  ASSERT_EQ(vexa::test::read_file(staging("2.0") / "files/mods/new/extra.jar"), "extra v2");
  ASSERT_EQ(vexa::test::read_file(staging("2.0") / "files/config/ui.toml"), "ui v2");
  // A staged file of the right size with other bytes is fetched again.
  vexa::test::write_file(staging("2.0") / "files/config/pack.toml", std::string(14, 'x'));

  // Serving the pack again replaces core.jar's script, and the second run asks only for the rest
  // with Range bytes=3-.
  pack.serve(net);
  net.forget_requests();
  events.seen->clear();
  auto second = update(pack);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(net.requests_to(extra_url).empty());
  EXPECT_TRUE(net.requests_to(test::kFilesUrl + "config/ui.toml").empty());
  ASSERT_EQ(net.requests_to(core_url).size(), 1u);
  EXPECT_EQ(net.requests_to(core_url)[0].header("Range"), "bytes=3-");
  EXPECT_EQ(net.requests_to(test::kFilesUrl + "config/pack.toml").size(), 1u);
  EXPECT_EQ(vexa::test::read_file(instance / "config/pack.toml"), "pack config v2");
  EXPECT_EQ(vexa::test::read_file(instance / "mods/core.jar"), "core v2");

  const auto first_event = events.of_stage(ProgressStage::download).front();
  // The four files to fetch are core, extra, pack.toml and ui.toml, lib being unchanged; "extra
  // v2" is 8 bytes and "ui v2" 5, so 13 bytes count as done, while the overwritten pack.toml does
  // not.
  EXPECT_EQ(first_event.files_done, 2u) << "the staged extra.jar and ui.toml";
  EXPECT_EQ(first_event.bytes_done, 13u);
  EXPECT_EQ(first_event.files_total, 4u);
}

TEST_F(ApplyUpdate, APlayerChangeMadeAfterTheCheckIsBackedUp) {
  ASSERT_TRUE(update(version_one()));
  const PackBuilder pack = version_two();
  pack.serve(net);
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  // No conflicts at check time, so any backup below comes from the apply noticing the later
  // changes.
  ASSERT_TRUE(checked->conflicts.empty());
  // While the files download, the player edits one the launcher would silently replace,
  // another it would delete, and puts a file where the check saw none.
  vexa::test::write_file(instance / "mods/core.jar", "player's late edit");
  vexa::test::write_file(instance / "mods/old.jar", "player's late old");
  vexa::test::write_file(instance / "mods/new/extra.jar", "player's late extra");

  auto state = apply(pack, *checked);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(vexa::test::read_file(instance / "mods/core.jar"), "core v2");
  auto backups = backup_folders();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(vexa::test::read_file(backups[0] / "mods/core.jar"), "player's late edit");
  EXPECT_EQ(vexa::test::read_file(backups[0] / "mods/old.jar"), "player's late old");
  EXPECT_EQ(vexa::test::read_file(backups[0] / "mods/new/extra.jar"), "player's late extra");
  // lib.jar was neither changed by the pack nor edited by the player, so nothing of it is backed
  // up.
  EXPECT_FALSE(fs::exists(backups[0] / "mods/lib.jar"));
}

TEST_F(ApplyUpdate, NoFolderIsMadeThroughALinkPlantedAfterTheCheck) {
  const PackBuilder pack = version_one();
  pack.serve(net);
  auto checked = check(pack);
  ASSERT_TRUE(checked);
  fs::create_directories(dir / "elsewhere");
  // mods becomes a directory link pointing outside the instance after the check has run.
  fs::create_directory_symlink(dir / "elsewhere", instance / "mods");
  auto result = apply(pack, *checked);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().title, "Небезопасная ссылка");
  // Nothing was created through the link, and no pack state was recorded.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(pack_state_path(instance)));
}

TEST_F(ApplyUpdate, AVersionOfDotsStagesBelowStagingAndKeepsTheServiceFolder) {
  // A version named ".." still stages inside the staging folder, which is left empty but present
  // next to the state and cached manifest.
  PackBuilder pack("..");
  pack.url_file("mods/a.jar", "a");
  auto state = update(pack);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_TRUE(fs::exists(pack_state_path(instance)));
  EXPECT_TRUE(fs::exists(cached_manifest_path(instance)));
  EXPECT_TRUE(fs::is_directory(instance / ".vexalauncher/staging"));
  EXPECT_TRUE(fs::is_empty(instance / ".vexalauncher/staging"));
}

// A zip of the given entries, as bytes.
std::string zip_of(const fs::path& dir, const std::vector<vexa::test::Item>& items) {
  // Builds the archive on disk inside dir and returns its bytes for serving.
  return vexa::test::read_file(vexa::test::make_archive(dir / "made.zip", archive::Format::zip, items));
}

TEST_F(ApplyUpdate, ArchiveFilesAreExtractedCheckedAndCommitted) {
  using vexa::test::file;
  PackBuilder pack("1.0");
  // One archive entry feeds two instance paths, and readme.txt, which no manifest file names, is
  // never extracted.
  pack.archive("configs", zip_of(dir.path(), {file("cfg/a.toml", "shared"), file("cfg/b.toml", "bee"),
                                              file("readme.txt", "not wanted")}))
      .archive_file("config/a.toml", "shared", "configs", "cfg/a.toml")
      .archive_file("defaults/a.toml", "shared", "configs", "cfg/a.toml")
      .archive_file("config/b.toml", "bee", "configs", "cfg/b.toml")
      .url_file("mods/a.jar", "jar");
  auto state = update(pack);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(vexa::test::read_file(instance / "config/a.toml"), "shared");
  EXPECT_EQ(vexa::test::read_file(instance / "defaults/a.toml"), "shared");
  EXPECT_EQ(vexa::test::read_file(instance / "config/b.toml"), "bee");
  EXPECT_FALSE(fs::exists(instance / "readme.txt"));
  // Four records: the three archive-backed files and the jar.
  EXPECT_EQ(state->managed.size(), 4u);
  auto extract = events.of_stage(ProgressStage::extract);
  ASSERT_FALSE(extract.empty());
  EXPECT_EQ(extract.front().label, "Распаковка архива configs");
  // The extracted files count in the one file total the downloads finish.
  EXPECT_EQ(events.of_stage(ProgressStage::download).back().label, "Загрузка файлов (4 / 4)");
}

TEST_F(ApplyUpdate, HostileOrIncompleteArchivesLeaveTheInstanceAsItWas) {
  using vexa::test::file;
  ASSERT_TRUE(update(version_one()));
  const auto before = tree();
  struct Case {
    const char* name;
    std::vector<vexa::test::Item> items;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"climbing entry", {file("../../../evil.jar", "x"), file("cfg/a.toml", "new")}, "Небезопасный путь в архиве"},
      {"absolute entry", {file("/tmp/evil.jar", "x"), file("cfg/a.toml", "new")}, "Небезопасный путь в архиве"},
      {"link entry", {vexa::test::link("symlink", "cfg/a.toml", "/etc/passwd")}, "Символическая ссылка в архиве"},
      {"larger entry", {file("cfg/a.toml", "newer and longer")}, "Повреждённый архив"},
      {"missing entry", {file("cfg/other.toml", "new")}, "Неполный архив"},
  };
  for (const auto& c : cases) {
    PackBuilder pack("2.0");
    // The URL files repeat version_one's contents, so only the archive differs from what is
    // installed.
    for (const auto& f : version_one().manifest.files) pack.url_file(f.path, version_one().contents.at(f.path));
    pack.archive("configs", zip_of(dir.path(), c.items))
        .archive_file("config/new.toml", "new", "configs", "cfg/a.toml");
    auto result = update(pack);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().title, c.title) << c.name << ": " << result.error().text();
    EXPECT_EQ(tree(), before) << c.name;
    // The climbing entry is not written into the test folder above the instance either.
    EXPECT_FALSE(fs::exists(dir / "evil.jar"));
  }
}

}  // namespace
}  // namespace vexa::pack
