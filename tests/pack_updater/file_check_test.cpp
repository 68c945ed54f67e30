/*
 * Tests check_pack_files, which compares a pack manifest with an instance folder and its recorded
 * state and sorts the files into downloads, conflicts, kept files, deletions and warnings. The
 * FileCheck fixture builds the instance in a temporary folder. place() writes a file and records
 * its hash, size and mtime in an in-memory state, save_state() writes that state to disk, and
 * check() runs on top of both, so tests call them in that order. Assertions cover the result
 * fields, the progress events that test::Events collects, and the errors for folders, links and
 * cancellation.
 */
#include "pack_updater/file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "pack_fixture.h"
#include "support/temp_dir.h"

namespace vexa::pack {
namespace {

using catalog::ConflictKind;
using catalog::ConflictView;
using test::PackBuilder;

std::string sha(const std::string& s) { return vexa::test::sha256_hex(s); }

class FileCheck : public ::testing::Test {
 protected:
  vexa::test::TempDir dir;
  // Only a path below the temporary folder: it exists once a test writes below it, which
  // CancelledBeforeItStarts relies on when it expects it absent.
  fs::path instance = dir / "instance";
  test::Events events;
  // Starts with an empty managed map; tests fill it through place() or by writing records directly
  // before save_state().
  PackInstanceState state{1, "pack", "1.0", "2025-01-01T00:00:00.000Z", {}};
  // Shared with every check() call; setting it before or during a check makes the check fail with
  // ErrorCode::cancelled.
  CancelToken token;

  // Writes a file and records it as the launcher would have placed it.
  void place(const std::string& path, const std::string& content, FileMode mode = FileMode::managed,
             std::optional<std::string> target = std::nullopt) {
    vexa::test::write_file(instance / path, content);
    auto st = platform::stat_no_follow(instance / path);
    ASSERT_TRUE(st);
    // Size and mtime come from the file just written, so a later write that changes either makes
    // the file read as modified. A target hash also sets the flag to true; DecisionTable shows
    // such a record as a file the player kept over that pack hash.
    state.managed[path] = ManagedFileRecord{
        sha(content), st->size, file_mtime_ms(*st), mode, target ? std::optional<bool>(true) : std::nullopt, target};
  }
  void save_state() { ASSERT_TRUE(fsutil::write_json_atomic(pack_state_path(instance), to_json(state))); }

  // With full_verify false the check may trust a matching recorded size and mtime instead of
  // hashing the file, as SizeAndTimeShortcutUnlessFullVerification shows.
  Result<PackCheckResult> check(const PackBuilder& pack, bool full_verify = false) {
    return check_pack_files(events.context(), instance, pack.manifest, token, full_verify);
  }
};

// Keeps the order of the result, so the comparisons also test the order the check produced.
std::vector<std::string> paths_of(const std::vector<catalog::ManifestFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

TEST_F(FileCheck, DecisionTable) {
  PackBuilder pack;
  pack.url_file("mods/missing.jar", "new")
      .url_file("options.txt", "pack options")
      .url_file("first-run.txt", "initial", FileMode::initial)
      .url_file("servers.dat", "pack servers")
      .url_file("mods/untracked.jar", "new", FileMode::managed, false)
      .url_file("config/was-initial.toml", "new")
      .url_file("mods/kept.jar", "pack v2", FileMode::managed, false)
      .url_file("mods/kept-again.jar", "pack v3", FileMode::managed, false)
      .url_file("mods/kept-required.jar", "pack v2")
      .url_file("mods/ours.jar", "pack v2")
      .url_file("mods/changed.jar", "pack v2", FileMode::managed, false)
      .url_file("mods/same.jar", "same");

  // Not recorded; options.txt is user-owned (see PackFiles.OwnershipAndObsolescenceByGlob), so the
  // player's copy yields neither a download nor a conflict.
  vexa::test::write_file(instance / "options.txt", "player options");
  place("servers.dat", "pack servers v1");
  vexa::test::write_file(instance / "servers.dat", "player servers");
  vexa::test::write_file(instance / "mods/untracked.jar", "player's");
  place("config/was-initial.toml", "player's config", FileMode::initial);
  // kept.jar's target equals the pack's current hash, so it goes to kept; kept-again's target is
  // an older hash, so it is a modified conflict again.
  place("mods/kept.jar", "player's", FileMode::managed, sha("pack v2"));
  place("mods/kept-again.jar", "player's", FileMode::managed, sha("pack v2"));
  place("mods/kept-required.jar", "player's", FileMode::managed, sha("pack v2"));
  place("mods/ours.jar", "pack v1");
  place("mods/changed.jar", "pack v1");
  vexa::test::write_file(instance / "mods/changed.jar", "player's");
  // Same recorded and pack content, so it appears nowhere in the result.
  place("mods/same.jar", "same");
  // Recorded files the new version drops.
  state.managed["mods/gone.jar"] = ManagedFileRecord{sha("x"), 1, 0, FileMode::managed, {}, {}};
  // Recorded, untouched and dropped: the only deletion. The two obsolete files below it differ
  // from their record and become obsolete_modified conflicts instead.
  place("mods/obsolete.jar", "old");
  place("mods/obsolete-changed.jar", "old");
  vexa::test::write_file(instance / "mods/obsolete-changed.jar", "player's");
  place("mods/obsolete-kept.jar", "player's", FileMode::managed, sha("old"));
  // Dropped but recorded files under saves/, config/xaero/ and of initial mode are neither deleted
  // nor named as conflicts.
  place("saves/world/level.dat", "world");
  place("config/xaero/minimap.txt", "map");
  place("notes.txt", "initial", FileMode::initial);
  save_state();

  auto result = check(pack);
  ASSERT_TRUE(result) << result.error().text();
  // Downloads follow manifest order: a missing file, a missing initial file, servers.dat although
  // the player changed it, and a recorded untouched file with new content.
  EXPECT_EQ(paths_of(result->downloads),
            (std::vector<std::string>{"mods/missing.jar", "first-run.txt", "servers.dat", "mods/ours.jar"}));
  // Conflicts of manifest files come in manifest order, the obsolete ones after them. In this
  // table the third field is true exactly for files built with false as url_file's last argument
  // and for the obsolete ones.
  EXPECT_EQ(result->conflicts, (std::vector<ConflictView>{
                                   {"mods/untracked.jar", ConflictKind::untracked, true},
                                   {"config/was-initial.toml", ConflictKind::untracked, false},
                                   {"mods/kept-again.jar", ConflictKind::modified, true},
                                   {"mods/kept-required.jar", ConflictKind::modified, false},
                                   {"mods/changed.jar", ConflictKind::modified, true},
                                   {"mods/obsolete-changed.jar", ConflictKind::obsolete_modified, true},
                                   {"mods/obsolete-kept.jar", ConflictKind::obsolete_modified, true},
                               }));
  // Five of the seven conflicts name files of the manifest; the two obsolete ones have no manifest
  // file to map.
  EXPECT_EQ(result->conflict_files.size(), 5u);
  EXPECT_EQ(result->conflict_files.at("mods/changed.jar"), pack.file("mods/changed.jar"));
  ASSERT_EQ(result->kept.size(), 1u);
  EXPECT_EQ(result->kept[0].file.path, "mods/kept.jar");
  EXPECT_EQ(result->kept[0].sha256, sha("player's"));
  EXPECT_EQ(result->kept[0].target_sha256, sha("pack v2"));
  EXPECT_EQ(result->deletions, (std::vector<std::string>{"mods/obsolete.jar"}));
  EXPECT_TRUE(result->warnings.empty());

  // What the update will overwrite, as it stood.
  EXPECT_FALSE(result->seen.at("mods/missing.jar").existed);
  EXPECT_TRUE(result->seen.at("servers.dat").existed);
  // 7 is the length of the recorded "pack v1" content that the download will replace.
  EXPECT_EQ(result->seen.at("mods/ours.jar").size, 7u);
  EXPECT_TRUE(result->seen.contains("mods/obsolete.jar"));
}

TEST_F(FileCheck, WithoutAUsableStateEveryDifferingFileIsUntracked) {
  PackBuilder pack;
  pack.url_file("mods/a.jar", "new").url_file("mods/b.jar", "same");
  place("mods/a.jar", "old");
  place("mods/b.jar", "same");
  place("mods/obsolete.jar", "old");
  save_state();
  vexa::test::write_file(pack_state_path(instance), "{\"schemaVersion\":1");  // cut short

  // The cut-short state counts as no state: a.jar differs and becomes untracked, b.jar matches,
  // and obsolete.jar is not deleted because nothing recorded it.
  auto result = check(pack);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->downloads.empty());
  EXPECT_TRUE(result->deletions.empty());
  EXPECT_EQ(result->conflicts, (std::vector<ConflictView>{{"mods/a.jar", ConflictKind::untracked, false}}));
}

TEST_F(FileCheck, SizeAndTimeShortcutUnlessFullVerification) {
  PackBuilder pack;
  pack.url_file("mods/a.jar", "pack");
  place("mods/a.jar", "pack");
  save_state();
  // Same size, content changed, time put back as it was.
  struct stat before {};
  ASSERT_EQ(::stat((instance / "mods/a.jar").c_str(), &before), 0);
  vexa::test::write_file(instance / "mods/a.jar", "PACK");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (instance / "mods/a.jar").c_str(), times, 0), 0);

  // "pack" and "PACK" are both 4 bytes and the mtime was restored, so the quick check sees a match
  // without reading; the full check hashes the content and finds the change.
  auto quick = check(pack, false);
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->conflicts.empty());
  auto full = check(pack, true);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->conflicts, (std::vector<ConflictView>{{"mods/a.jar", ConflictKind::modified, false}}));
}

TEST_F(FileCheck, LinksAndFoldersInPlaceOfFilesStopTheCheck) {
  PackBuilder pack;
  pack.url_file("mods/a.jar", "pack");
  fs::create_directories(instance / "mods/a.jar");
  auto folder = check(pack);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().title, "Конфликт папки и файла");
  EXPECT_EQ(folder.error().message,
            "На месте файла «mods/a.jar» находится папка. Удалите или переименуйте её вручную.");

  fs::remove(instance / "mods/a.jar");
  vexa::test::write_file(dir / "outside/a.jar", "secret");
  // A link to a file outside the instance is refused as a filesystem error rather than read.
  fs::create_symlink(dir / "outside/a.jar", instance / "mods/a.jar");
  auto link = check(pack);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, ErrorCode::filesystem);
  EXPECT_EQ(link.error().title, "Небезопасная ссылка");

  fs::remove(instance / "mods/a.jar");
  fs::remove(instance / "mods");
  fs::create_directory_symlink(dir / "outside", instance / "mods");
  auto through = check(pack);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().title, "Небезопасная ссылка");
  EXPECT_EQ(vexa::test::read_file(dir / "outside/a.jar"), "secret");
}

TEST_F(FileCheck, ExtraModsOfThePlayerAreNamedOnce) {
  PackBuilder pack;
  pack.url_file("mods/pack.jar", "pack").url_file("mods/conflict.jar", "pack");
  vexa::test::write_file(instance / "mods/pack.jar", "pack");
  vexa::test::write_file(instance / "mods/conflict.jar", "player's");
  place("mods/obsolete.jar", "old");
  save_state();
  for (int i = 0; i < 10; ++i) vexa::test::write_file(instance / fmt::format("mods/sub/extra{:02}.jar", i), "x");
  vexa::test::write_file(instance / "mods/UPPER.JAR", "x");
  vexa::test::write_file(instance / "mods/a-first.jar", "x");
  vexa::test::write_file(instance / "mods/off.jar.disabled", "x");

  // 12 counts the ten files in mods/sub, UPPER.JAR and a-first.jar; the .disabled file, the two
  // manifest files and the recorded obsolete.jar are not counted. Five names are shown by file
  // name in byte order (uppercase first), and the other 7 are summed.
  auto result = check(pack);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0],
            "Найдены дополнительные моды игрока (12): UPPER.JAR, a-first.jar, extra00.jar, extra01.jar, "
            "extra02.jar и ещё 7. Они сохранены, но могут быть несовместимы со сборкой или сервером.");
}

// Paths are compared in their composed (NFC) form: a record, a manifest path and a
// file name that spell "é" as e + U+0301 or as U+00E9 name the same file, wherever the
// two spellings sort among the other paths.
TEST_F(FileCheck, PathsMeetTheirRecordsAndFilesWhateverTheirUnicodeSpelling) {
  const std::string composed = "mods/\xC3\xA9x.jar", decomposed = "mods/e\xCC\x81x.jar";
  const std::string gone = "mods/u\xCC\x88.jar";
  place("mods/f.jar", "f");
  place(composed, "old");  // placed under the pack's spelling, recorded under the other
  // Moves the record to the other spelling, so the record, the manifest and the file on disk
  // disagree byte for byte.
  state.managed[decomposed] = state.managed[composed];
  state.managed.erase(composed);
  place(gone, "gone");
  save_state();
  vexa::test::write_file(instance / "mods/o\xCC\x88.jar", "the player's");

  PackBuilder pack;
  pack.url_file("mods/f.jar", "f").url_file(composed, "new");
  auto result = check(pack);
  ASSERT_TRUE(result);
  // The launcher's untouched copy is replaced silently, the recorded file the pack
  // dropped goes, and only the player's own jar is named.
  EXPECT_EQ(paths_of(result->downloads), std::vector<std::string>{composed});
  EXPECT_TRUE(result->conflicts.empty());
  EXPECT_EQ(result->deletions, std::vector<std::string>{gone});
  ASSERT_EQ(result->warnings.size(), 1u);
  // The player's file is named as it is spelled on disk.
  EXPECT_NE(result->warnings[0].find("(1): o\xCC\x88.jar."), std::string::npos) << result->warnings[0];
}

TEST_F(FileCheck, ReportsEveryHundredFilesAndTheLast) {
  PackBuilder pack;
  for (int i = 0; i < 250; ++i) pack.url_file(fmt::format("f/{}.txt", i), "x");
  auto result = check(pack);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->downloads.size(), 250u);
  auto reports = events.of_stage(ProgressStage::verify);
  // 250 files give reports at 100, 200 and the final 250.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].label, "Проверка файлов сборки (100 / 250)");
  EXPECT_EQ(reports[2], (ProgressEvent{"o/p:pack", "install", ProgressStage::verify,
                                       "Проверка файлов сборки (250 / 250)", 250, 250, 250, 250, 0, true}));
}

// Full verification reads files ahead of the decisions; a decision that fails, or a
// cancellation, still ends the check at that file, with what was read ahead dropped.
TEST_F(FileCheck, FullVerificationStopsWhereADecisionFails) {
  PackBuilder pack;
  for (int i = 0; i < 300; ++i) {
    const std::string path = fmt::format("mods/{:03}.jar", i);
    pack.url_file(path, path);
    place(path, path);
  }
  save_state();
  // A folder at the 151st path makes the decision there fail; only the report at 100 got out, none
  // for files read ahead.
  fs::remove(instance / "mods/150.jar");
  fs::create_directories(instance / "mods/150.jar");
  auto result = check(pack, /*full_verify=*/true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().title, "Конфликт папки и файла");
  ASSERT_EQ(events.of_stage(ProgressStage::verify).size(), 1u);
  EXPECT_EQ(events.of_stage(ProgressStage::verify)[0].label, "Проверка файлов сборки (100 / 300)");
}

TEST_F(FileCheck, FullVerificationCancelledOnTheWay) {
  PackBuilder pack;
  for (int i = 0; i < 300; ++i) {
    const std::string path = fmt::format("mods/{:03}.jar", i);
    pack.url_file(path, path);
    place(path, path + " changed by the player");
  }
  save_state();
  int reports = 0;
  // Every file differs from its record; the first report, at 100, cancels the token, so exactly
  // one report is seen before the check stops.
  events.sinks->progress.set([&](ProgressEvent) {
    ++reports;
    token.set_cancelled();
  });
  auto result = check(pack, /*full_verify=*/true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_EQ(reports, 1);
}

TEST_F(FileCheck, CancelledBeforeItStarts) {
  PackBuilder pack;
  pack.url_file("a", "x");
  token.set_cancelled();
  auto result = check(pack);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  // A check cancelled before it starts creates nothing, not even the instance folder.
  EXPECT_FALSE(fs::exists(instance));
}

}  // namespace
}  // namespace vexa::pack
