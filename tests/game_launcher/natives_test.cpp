// Natives unpacked from real zip files into a version's folder, once per fingerprint.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_fixture.h"
#include "game_launcher/natives.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vexa::archive::Format;
using vexa::mc_version::ResolvedLibrary;
using vexa::test::Item;

// Builds a library entry marked native: its path is relative to the libraries folder, sha1 is the
// digest the version names (empty when it names none), and exclude lists the archive prefixes to
// leave out.
ResolvedLibrary native(std::string path, std::string sha1 = "", std::vector<std::string> exclude = {}) {
  ResolvedLibrary lib;
  lib.path = std::move(path);
  lib.sha1 = std::move(sha1);
  lib.exclude = std::move(exclude);
  lib.native = true;
  return lib;
}

// Each test gets a fresh temporary folder holding the installation folder "shared", with archives
// under shared/libraries and version 1.12.2's natives folder beneath it. archive() writes a zip at
// a library's path and returns its full path, and cache() reads the record kept in the natives
// folder.
class Natives : public ::testing::Test {
 protected:
  fs::path shared() const { return dir / "shared"; }
  fs::path natives() const { return shared() / "versions" / "1.12.2" / "natives"; }
  fs::path archive(const std::string& path, const std::vector<Item>& items) {
    return vexa::test::make_archive(shared() / "libraries" / path, Format::zip, items);
  }
  std::string cache() const { return vexa::test::read_file(natives() / ".natives-cache.json"); }

  vexa::test::TempDir dir;
  vexa::Logger logger{vexa::RedactionSources{}};
};

// The lwjgl archive mixes entries that must be unpacked with entries that must not be: excluded
// prefixes, META-INF, .sha1 and .git files, a path climbing out with "..", and a symbolic link.
// Only the four libraries in the expected tree reach the folder, and "a/./b.so" lands as a/b.so.
// openal's META-INF/x.so is also absent even though openal excludes nothing.
TEST_F(Natives, AreUnpackedOnceAndAgainOnlyWhenTheArchivesChange) {
  const auto lwjgl =
      archive("org/lwjgl/lwjgl-natives.jar",
              {vexa::test::file("liblwjgl.so", "lwjgl"), vexa::test::file("META-INF/MANIFEST.MF", "m"),
               vexa::test::file("liblwjgl.so.sha1", "x"), vexa::test::file("tree.git", "x"), vexa::test::dir("sub/"),
               vexa::test::file("sub/libdeep.so", "deep"), vexa::test::file("a/./b.so", "dot"),
               vexa::test::file("skipme/x.so", "x"), vexa::test::file("../escape.so", "x"),
               vexa::test::link("symlink", "link.so", "/etc/passwd")});
  const auto openal = archive("org/openal/openal-natives.jar",
                              {vexa::test::file("META-INF/x.so", "keep?"), vexa::test::file("libopenal.so", "openal")});
  // The missing archive does not fail the call. The ordinary library, which is not native, is
  // never unpacked.
  std::vector<ResolvedLibrary> libs{native("org/lwjgl/lwjgl-natives.jar", "", {"META-INF/", "skipme/"}),
                                    native("org/openal/openal-natives.jar", "aa11"),
                                    native("org/missing/missing-natives.jar")};
  ResolvedLibrary ordinary;
  ordinary.path = "org/ordinary.jar";
  libs.push_back(ordinary);

  auto dir1 = vexa::game::prepare_natives(shared(), "1.12.2", libs, logger);
  ASSERT_TRUE(dir1) << dir1.error().text();
  EXPECT_EQ(*dir1, natives());
  EXPECT_EQ(vexa::test::tree(natives()), (std::vector<std::string>{".natives-cache.json", "a", "a/b.so", "liblwjgl.so",
                                                                   "libopenal.so", "sub", "sub/libdeep.so"}));
  EXPECT_EQ(vexa::test::read_file(natives() / "sub" / "libdeep.so"), "deep");
  EXPECT_FALSE(fs::exists(dir.path() / "shared" / "versions" / "1.12.2" / "escape.so"));
  // The record maps each native archive's full path to a digest. With no sha1 given, lwjgl's entry
  // is the digest of the archive file itself. openal's entry is the given "aa11" as it stands, and
  // the missing archive's entry is an empty string.
  const auto record = nlohmann::json::parse(cache());
  EXPECT_EQ(record["sha1s"][lwjgl.string()], vexa::test::sha1_hex(vexa::test::read_file(lwjgl)));
  EXPECT_EQ(record["sha1s"][openal.string()], "aa11");
  EXPECT_EQ(record["sha1s"][(shared() / "libraries/org/missing/missing-natives.jar").string()], "");

  // Same fingerprint: nothing is unpacked, a file removed stays removed.
  fs::remove(natives() / "liblwjgl.so");
  ASSERT_TRUE(vexa::game::prepare_natives(shared(), "1.12.2", libs, logger));
  EXPECT_FALSE(fs::exists(natives() / "liblwjgl.so"));

  // A changed digest unpacks again; files no archive holds are left alone.
  vexa::test::write_file(natives() / "stale.so", "old");
  // Changing only openal's digest (aa11 to bb22) changes the fingerprint, and every archive is
  // unpacked again: liblwjgl.so comes back too. stale.so, which no archive holds, is not deleted.
  libs[1].sha1 = "bb22";
  ASSERT_TRUE(vexa::game::prepare_natives(shared(), "1.12.2", libs, logger));
  EXPECT_TRUE(fs::exists(natives() / "liblwjgl.so"));
  EXPECT_TRUE(fs::exists(natives() / "stale.so"));
  EXPECT_EQ(nlohmann::json::parse(cache())["sha1s"][openal.string()], "bb22");
}

// How often the folder's record was put in place since the watch began.
int record_writes(int watch_fd) {
  // The buffer is aligned so that the event header at its start can be read in place; one read may
  // return several events.
  alignas(inotify_event) char buffer[64 * 1024];
  int writes = 0;
  for (;;) {
    // The watch is non-blocking, so once the queued events are drained read returns -1 and the
    // count ends.
    const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
    if (n <= 0) return writes;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Both IN_MOVED_TO and IN_CLOSE_WRITE events carry the file's name. Counting those named for
      // the record means one write to a temporary file followed by one rename into place counts as
      // 1.
      if (event->len > 0 && std::string(event->name) == ".natives-cache.json") ++writes;
      // Each event is its fixed header followed by len bytes of name, so the next event starts
      // right after them.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Six threads prepare the same version at once. All six must succeed, yet the record is expected
// to be put in place only once.
TEST_F(Natives, LaunchesOfOneVersionAtOnceUnpackItOnce) {
  archive("n.jar", {vexa::test::file("n.so", "n")});
  const std::vector<ResolvedLibrary> libs{native("n.jar", "11")};
  // The folder must exist before inotify_add_watch can watch it.
  fs::create_directories(natives());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, natives().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);

  std::atomic<int> prepared{0};
  std::vector<std::thread> launches;
  for (int i = 0; i < 6; ++i)
    launches.emplace_back(
        [&] { prepared += vexa::game::prepare_natives(shared(), "1.12.2", libs, logger).has_value(); });
  for (auto& launch : launches) launch.join();
  EXPECT_EQ(prepared, 6);
  EXPECT_EQ(vexa::test::read_file(natives() / "n.so"), "n");
  EXPECT_EQ(record_writes(watch), 1);
  ::close(watch);
}

// None of the first five records matches the fingerprint, so each call must unpack again: an empty
// map, an extra member, a different digest, "sha1s" given twice, and text that is no JSON.
TEST_F(Natives, RecordWithAMemberMoreOrLessUnpacksAgain) {
  archive("n.jar", {vexa::test::file("n.so", "n")});
  const std::vector<ResolvedLibrary> libs{native("n.jar", "11")};
  // The key is the archive's full path, as the record stores it.
  const std::string key = (shared() / "libraries" / "n.jar").string();
  for (const std::string& record :
       std::vector<std::string>{R"({"sha1s": {}})", R"({"sha1s": {")" + key + R"(": "11", "other": "22"}})",
                                R"({"sha1s": {")" + key + R"(": "12"}})",
                                R"({"sha1s": {")" + key + R"(": "11"}, "sha1s": {}})", "not json"}) {
    vexa::test::write_file(natives() / ".natives-cache.json", record);
    fs::remove(natives() / "n.so");
    ASSERT_TRUE(vexa::game::prepare_natives(shared(), "1.12.2", libs, logger));
    EXPECT_TRUE(fs::exists(natives() / "n.so")) << record;
  }
  // The array form of the record is read too.
  vexa::test::write_file(natives() / ".natives-cache.json", R"([{")" + key + R"(": "11"}])");
  fs::remove(natives() / "n.so");
  ASSERT_TRUE(vexa::game::prepare_natives(shared(), "1.12.2", libs, logger));
  EXPECT_FALSE(fs::exists(natives() / "n.so"));
}

// With only ordinary libraries, the natives folder is still created and returned, but it stays
// empty and gets no record.
TEST_F(Natives, VersionWithoutNativesGetsAnEmptyFolderAndNoRecord) {
  ResolvedLibrary ordinary;
  ordinary.path = "org/ordinary.jar";
  auto made = vexa::game::prepare_natives(shared(), "1.20.1", {ordinary}, logger);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_TRUE(fs::is_empty(*made));
}

// A record that cannot be written (here: the installation folder's name is no UTF-8, which
// a JSON record cannot hold) only costs the next launch its shortcut; the log tells why
// at the debug level.
TEST_F(Natives, ARecordThatCannotBeWrittenIsToldAtTheDebugLevelOnly) {
  // The byte 0xFF makes the path invalid UTF-8. The archive is missing, so nothing is unpacked and
  // only the record's write fails.
  const fs::path root = dir / "games\xff" / "shared";
  auto made = vexa::game::prepare_natives(root, "1.12.2", {native("org/missing-natives.jar", "aa11")}, logger);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_FALSE(fs::exists(*made / ".natives-cache.json"));

  // Exactly one log entry is expected, at the debug level and in the "minecraft" scope. It names
  // the record file and holds the serialisation error text.
  const auto entries = logger.recent_log_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "debug");
  EXPECT_EQ(entries[0].scope, "minecraft");
  EXPECT_NE(entries[0].message.find(".natives-cache.json"), std::string::npos) << entries[0].message;
  EXPECT_NE(entries[0].message.find("Ошибка сериализации JSON"), std::string::npos) << entries[0].message;
}

// The archive is not a zip, so the call fails with launch_failed. The message starts with the
// archive's full path and ": ", and the old record is left byte for byte.
TEST_F(Natives, DamagedArchiveFailsAndKeepsTheOldRecord) {
  vexa::test::write_file(shared() / "libraries" / "bad.jar", "this is no zip");
  vexa::test::write_file(natives() / ".natives-cache.json", R"({"sha1s": {"x": "y"}})");
  auto made = vexa::game::prepare_natives(shared(), "1.12.2", {native("bad.jar", "ff")}, logger);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, vexa::ErrorCode::launch_failed);
  EXPECT_EQ(made.error().title, "Повреждённая нативная библиотека");
  EXPECT_TRUE(made.error().message.starts_with((shared() / "libraries" / "bad.jar").string() + ": "));
  EXPECT_EQ(cache(), R"({"sha1s": {"x": "y"}})");
}

}  // namespace
