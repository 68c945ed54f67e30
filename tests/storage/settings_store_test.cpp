/*
 * Tests how the settings store turns the machine's memory size into a total and a default, what it
 * writes when no settings file exists, and how it reads a stored file. A stored file may be taken
 * as written, clamped on load without being rewritten, or moved aside and replaced by defaults
 * when it cannot be used. Each test builds a store over a fresh temporary folder with a memory
 * query that answers a chosen byte count, so results do not depend on the real machine. The first
 * load_settings call reads the file, caches the result and sweeps the store's stale temporary
 * files; later calls return the cache. Warnings go to the logger the store was given and are read
 * back through test::warnings.
 */
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/fsutil.h"
#include "json/strict.h"
#include "platform/file_io.h"
#include "storage/profiles.h"
#include "storage/settings.h"
#include "store_fixture.h"
#include "support/fake_clock.h"

namespace vexa::storage {
namespace {

namespace fs = std::filesystem;
using test::mib;

// Wraps a fixed answer in the query the store calls for memory size, so a test can pose as any
// machine; nullopt plays a query that failed.
platform::MemoryQuery machine_of(std::optional<std::uint64_t> bytes) {
  return [bytes] { return bytes; };
}

// Each test gets its own empty data folder, and the store keeps settings.json directly inside it.
class SettingsStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  fs::path settings_file() const { return dir.path() / "settings.json"; }
  // The default of 16384 MiB is a 16 GiB machine, which the memory table shows gives a default of
  // 8192 MB.
  SettingsStore make_store(std::optional<std::uint64_t> bytes = 16384 * mib) {
    return SettingsStore(dir.path(), logger, machine_of(bytes));
  }
};

// ---- the machine's memory ----

struct MemoryCase {
  // What the memory query answers for this row; nullopt means the query failed.
  std::optional<std::uint64_t> bytes;
  // Expected total_memory_mb: the byte count in whole MiB, never below 2048, and 16384 when the
  // query fails.
  std::uint64_t total_mb;
  // Expected default_memory_mb from default_settings for this machine.
  std::uint32_t default_mb;
};

// Per the table, 4096 MiB gives a default of 3072 and 8192 MiB gives 7168. The default reaches
// 8704 at 9999 and 10239 MiB, then falls back to 8192 from 10240 MiB upward. Adding mib - 1 bytes
// to 4096 MiB still reads as 4096 because the division drops the remainder.
TEST_F(SettingsStoreTest, MemorySizeGivesTotalAndDefault) {
  const MemoryCase cases[] = {
      {std::nullopt, 16384, 8192},  // failed query
      {1024 * mib, 2048, 2048},     // never below 2 GiB
      {2048 * mib, 2048, 2048},           {4096 * mib, 4096, 3072},
      {4096 * mib + mib - 1, 4096, 3072},  // the remainder is dropped
      {8192 * mib, 8192, 7168},           {9999 * mib, 9999, 8704},
      {10239 * mib, 10239, 8704},         {10240 * mib, 10240, 8192},
      {65536 * mib, 65536, 8192},
  };
  for (const auto& c : cases) {
    // Labels any failure with the row's byte count, since the loop shares one test body.
    SCOPED_TRACE(c.bytes ? std::to_string(*c.bytes) : "failed query");
    auto store = make_store(c.bytes);
    EXPECT_EQ(store.total_memory_mb(), c.total_mb);
    EXPECT_EQ(default_settings(store).default_memory_mb, c.default_mb);
  }
}

// Asks the real platform query, so it checks only the relation that holds on any machine: the
// total is the byte count in MiB with the 2048 floor.
TEST(MachineMemory, RealQueryAnswersThisMachine) {
  auto bytes = platform::physical_memory_bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0u);
  EXPECT_EQ(platform::total_memory_mb(), std::max<std::uint64_t>(*bytes / mib, 2048));
}

// ---- defaults ----

TEST_F(SettingsStoreTest, MissingFileWritesEveryDefault) {
  // No settings file exists yet, so the first load writes the full default record.
  auto store = make_store();
  const Settings s = load_settings(store);

  EXPECT_EQ(s.theme, Theme::system);
  // The default install folder lies inside the store's own data folder, so it changes with each
  // temporary folder.
  EXPECT_EQ(s.install_dir, (dir.path() / "gamedata").string());
  EXPECT_EQ(s.catalog_url, "https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json");
  EXPECT_EQ(s.custom_repos, (std::vector<CustomRepo>{{"Drevik23/vexa_tfg", "main", "ForLauncher/pack.json"}}));
  // 8192 because the fixture's machine is 16384 MiB, as the memory table shows.
  EXPECT_EQ(s.default_memory_mb, 8192u);
  EXPECT_EQ(s.java_path, std::nullopt);
  EXPECT_EQ(s.resolution, (Resolution{1280, 720, false}));
  EXPECT_EQ(s.after_launch, AfterLaunch::keep);
  EXPECT_FALSE(s.full_verify_on_launch);
  EXPECT_FALSE(s.auto_join_server);
  EXPECT_EQ(s.extra_jvm_args, "");
  EXPECT_TRUE(s.auto_check_launcher_updates);
  EXPECT_FALSE(s.resizable_window);
  EXPECT_TRUE(s.pack_overrides.empty());

  // Compares the whole file text, so the member order, two-space indentation and the explicit null
  // for javaPath are all pinned; changing the writer's order or layout breaks this.
  const std::string expected = R"({
  "theme": "system",
  "installDir": ")" + (dir.path() / "gamedata").string() +
                               R"(",
  "catalogUrl": "https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json",
  "customRepos": [
    {
      "repo": "Drevik23/vexa_tfg",
      "branch": "main",
      "path": "ForLauncher/pack.json"
    }
  ],
  "defaultMemoryMb": 8192,
  "javaPath": null,
  "resolution": {
    "width": 1280,
    "height": 720,
    "fullscreen": false
  },
  "afterLaunch": "keep",
  "fullVerifyOnLaunch": false,
  "autoJoinServer": false,
  "extraJvmArgs": "",
  "autoCheckLauncherUpdates": true,
  "resizableWindow": false,
  "packOverrides": {}
})";
  EXPECT_EQ(test::read_file(settings_file()), expected);
  // Writing defaults for a missing file is a normal first run and logs no warning.
  EXPECT_TRUE(test::warnings(logger).empty());
}

// Round-trips a record through the JSON conversion and the strict reader; the record must come
// back equal.
TEST_F(SettingsStoreTest, RecordSurvivesWritingAndReadingBack) {
  Settings s;
  s.theme = Theme::dark;
  // A Cyrillic path checks that UTF-8 text survives both directions.
  s.install_dir = "/games/вакса";
  s.custom_repos = {{"a/b", "dev", "x/pack.json"}};
  s.default_memory_mb = 4096;
  s.java_path = "/usr/bin/java";
  s.after_launch = AfterLaunch::close;
  s.extra_jvm_args = "-Xss2m";
  s.pack_overrides["a/b@dev:p"] = PackOverride{2048, std::nullopt, "-Dx=1"};
  // An override with every member unset is still kept as its own entry in the map.
  s.pack_overrides["c/d@main:q"] = PackOverride{};
  const nlohmann::ordered_json j = s;
  // Unset override members are written as explicit nulls, not left out.
  EXPECT_EQ(j["packOverrides"]["c/d@main:q"].dump(), R"({"memoryMb":null,"javaPath":null,"extraJvmArgs":null})");
  auto back = json::read_text<Settings>(j.dump());
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
}

// ---- reading the file ----

std::string minimal_settings(std::string_view extra = "") {
  // Holds only the members a file must have; extra is pasted before the closing brace, so it must
  // begin with a comma.
  return std::string(R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[{"repo":"a/b"}],)"
                     R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide",)"
                     R"("fullVerifyOnLaunch":true)") +
         std::string(extra) + "}";
}

// Absent optional members are filled on load, but the file is left byte-for-byte as it was.
TEST_F(SettingsStoreTest, AbsentOptionalMembersTakeTheirDefaultsWithoutRewriting) {
  const std::string text = minimal_settings();
  test::write_file(settings_file(), text);
  auto store = make_store();
  const Settings s = load_settings(store);
  EXPECT_EQ(s.theme, Theme::dark);
  // A repository given only its repo is filled with branch "main" and path
  // "ForLauncher/pack.json".
  EXPECT_EQ(s.custom_repos, (std::vector<CustomRepo>{{"a/b", "main", "ForLauncher/pack.json"}}));
  EXPECT_TRUE(s.auto_check_launcher_updates);
  EXPECT_FALSE(s.auto_join_server);
  EXPECT_FALSE(s.resizable_window);
  EXPECT_EQ(s.extra_jvm_args, "");
  // An absent defaultMemoryMb stays unset rather than taking the machine's default.
  EXPECT_EQ(s.default_memory_mb, std::nullopt);
  EXPECT_EQ(s.java_path, std::nullopt);
  EXPECT_TRUE(s.pack_overrides.empty());
  EXPECT_EQ(test::read_file(settings_file()), text);
}

// One row: the machine's size in MiB, extra members for the file, and the expected loaded memory
// for the default and for override "k".
struct ClampCase {
  const char* name;
  std::uint64_t machine_mb;
  std::string extra;
  std::optional<std::uint32_t> memory;
  std::optional<std::uint32_t> override_memory;
};

// Loaded memory values are held between 1024 and the machine's total. For example, 999999 on a
// 16384 MiB machine loads as 16384, and 4096 on a 2048 MiB machine loads as 2048. The file keeps
// the value as written.
TEST_F(SettingsStoreTest, MemoryValuesAreClampedOnLoadButNotRewritten) {
  const ClampCase cases[] = {
      {"below 1024", 16384, R"(,"defaultMemoryMb":512)", 1024, std::nullopt},
      {"above the machine", 16384, R"(,"defaultMemoryMb":999999)", 16384, std::nullopt},
      {"small machine", 2048, R"(,"defaultMemoryMb":4096)", 2048, std::nullopt},
      {"within range", 16384, R"(,"defaultMemoryMb":6000)", 6000, std::nullopt},
      {"override below", 16384, R"(,"packOverrides":{"k":{"memoryMb":512}})", std::nullopt, 1024},
      {"override above", 8192, R"(,"packOverrides":{"k":{"memoryMb":9000,"javaPath":null}})", std::nullopt, 8192},
      {"override null", 8192, R"(,"packOverrides":{"k":{"memoryMb":null}})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = minimal_settings(c.extra);
    test::write_file(settings_file(), text);
    auto store = make_store(c.machine_mb * mib);
    const Settings s = load_settings(store);
    EXPECT_EQ(s.default_memory_mb, c.memory);
    // Rows without packOverrides have no "k", so the override check runs only when the entry
    // exists.
    if (s.pack_overrides.count("k")) {
      EXPECT_EQ(s.pack_overrides.at("k").memory_mb, c.override_memory);
    }
    // Clamping changes only the loaded record; the stored text must match what was written.
    EXPECT_EQ(test::read_file(settings_file()), text);
  }
}

// One row: a label and the file text that cannot be used.
struct UnusableCase {
  const char* name;
  std::string text;
};

// Each row must end the same way: the load returns defaults, the original text is moved aside
// intact as exactly one file, a readable default file is written, and exactly one "launcher"
// warning names the moved file.
TEST_F(SettingsStoreTest, UnusableFileIsMovedAsideAndDefaultsWritten) {
  const UnusableCase cases[] = {
      {"not JSON", "{\"theme\": \"dark\","},
      {"trailing text", minimal_settings() + "x"},
      {"required member missing", R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[],)"
                                  R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide"})"},
      {"unknown theme",
       R"({"theme":"blue","installDir":"/g","catalogUrl":"","customRepos":[],)"
       R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide","fullVerifyOnLaunch":true})"},
      {"negative width",
       R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[],)"
       R"("resolution":{"width":-1,"height":600,"fullscreen":true},"afterLaunch":"hide","fullVerifyOnLaunch":true})"},
      {"member given twice", minimal_settings(R"(,"theme":"light")")},
      {"null where not allowed", minimal_settings(R"(,"autoJoinServer":null)")},
      {"fraction", minimal_settings(R"(,"defaultMemoryMb":2048.5)")},
      {"repository without repo",
       R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[{"branch":"x"}],)"
       R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide","fullVerifyOnLaunch":true})"},
      {"wrong top-level type", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder and logger, so moved files and warnings from one row are not
    // counted against the next.
    test::TempDir data;
    Logger log{RedactionSources{}};
    const fs::path file = data / "settings.json";
    test::write_file(file, c.text);
    SettingsStore store(data.path(), log, machine_of(16384 * mib));

    const Settings s = load_settings(store);
    // Because the file is unusable, the loaded record equals the defaults for this 16384 MiB
    // machine.
    EXPECT_EQ(s, default_settings(store));

    auto aside = test::moved_aside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), c.text);
    auto on_disk = json::read_text<Settings>(test::read_file(file));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(*on_disk, s);

    auto warned = test::warnings(log);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].scope, "launcher");
    // The warning must contain the moved file's name so the user can find the old settings.
    EXPECT_NE(warned[0].message.find(aside[0].filename().string()), std::string::npos) << warned[0].message;
  }
}

TEST_F(SettingsStoreTest, UnreadableFileIsMovedAsideToo) {
  // A folder at the settings path makes reading fail, which is handled like an unusable file.
  fs::create_directory(settings_file());  // reading a folder fails
  test::write_file(settings_file() / "keep.txt", "mine");
  auto store = make_store();
  EXPECT_EQ(load_settings(store), default_settings(store));
  auto aside = test::moved_aside(settings_file());
  ASSERT_EQ(aside.size(), 1u);
  // The whole folder is moved aside with its contents, so nothing inside is lost.
  EXPECT_EQ(test::read_file(aside[0] / "keep.txt"), "mine");
  // A regular settings file is written where the folder was.
  EXPECT_TRUE(fs::is_regular_file(settings_file()));
}

// All eight threads are released together into the first load, so they must agree on one result,
// move the bad file aside once and warn once.
TEST_F(SettingsStoreTest, OverlappingFirstLoadsMoveAnUnusableFileOnce) {
  test::write_file(settings_file(), "not json");
  auto store = make_store();
  constexpr int threads = 8;
  std::barrier start(threads);
  std::vector<Settings> seen(threads);
  {
    // The jthreads join when this block ends, so every load has finished before the checks below.
    std::vector<std::jthread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[i] = load_settings(store);
      });
    }
  }
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(test::moved_aside(settings_file()).size(), 1u);
  EXPECT_EQ(test::warnings(logger).size(), 1u);
}

// Once the first load has cached the record, edits to the file are not seen by this store.
TEST_F(SettingsStoreTest, FileIsNotReadAgainOnceCached) {
  test::write_file(settings_file(), minimal_settings());
  auto store = make_store();
  // This first load caches the minimal record read from the file.
  const Settings first = load_settings(store);
  test::write_file(settings_file(), minimal_settings(R"(,"extraJvmArgs":"-Dedited=1")"));
  // The file now holds a different extraJvmArgs, but the cached record is returned.
  EXPECT_EQ(load_settings(store), first);

  Settings changed = load_settings(store);
  changed.theme = Theme::light;  // a caller's copy is its own
  EXPECT_EQ(load_settings(store).theme, Theme::dark);
}

// Temporary files are named from their target file and a process id. The first settings load
// removes only settings temporaries whose writing process has ended.
TEST_F(SettingsStoreTest, FirstLoadsSweepTheStoresOwnStaleTemporaryFiles) {
  const long ended = test::ended_process_id();
  const auto profiles_file = dir / "profiles.json";
  const auto stale_settings = test::temp_file_of(settings_file(), ended);
  const auto stale_profiles = test::temp_file_of(profiles_file, ended);
  const auto live = test::temp_file_of(settings_file(), platform::process_id());
  for (const auto& f : {stale_settings, stale_profiles, live}) test::write_file(f, "{");

  auto store = make_store();
  load_settings(store);
  EXPECT_FALSE(fs::exists(stale_settings));
  // The profiles file's stale temporary belongs to the profiles store and is left for it.
  EXPECT_TRUE(fs::exists(stale_profiles));  // another store's
  // The current process's own temporary may still be in use, so it is kept.
  EXPECT_TRUE(fs::exists(live));            // its writer still runs

  test::FakeClock clock;
  // A profiles store over the same folder sweeps its own stale temporary on its first load.
  ProfilesStore profiles(dir.path(), logger, clock);
  load_profiles(profiles);
  EXPECT_FALSE(fs::exists(stale_profiles));

  // Only the first load sweeps.
  test::write_file(stale_settings, "{");
  // This store has already loaded, so the stale file written just above stays.
  load_settings(store);
  EXPECT_TRUE(fs::exists(stale_settings));
}

}  // namespace
}  // namespace vexa::storage
