// The offline catalogue: the cache re-evaluated against the instances, then the
// instances the cache does not list.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/nbt_builder.h"
#include "catalog_service/offline_catalog.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

namespace fs = std::filesystem;
using test::make_instance;
using test::make_listed_instance;
using test::pack_info;

// A cache entry carrying stale state (an update_available status, an error and a warning), so
// tests can see what loading resets. Its repo is "o/" + id and its source is marked official.
CatalogCacheEntry cached(const std::string& key, const std::string& id, const std::string& version = "1.0") {
  CatalogCacheEntry e;
  e.view.key = key;
  e.view.id = id;
  e.view.source = {"o/" + id, "main", true};
  e.view.name = "Cached " + id;
  e.view.cover_data_url = "data:image/png;base64,AA==";
  e.view.version = version;
  e.view.minecraft = "1.20.1";
  e.view.recommended_memory_mb = 4096;
  e.view.status = PackStatus::update_available;
  e.view.last_error = user_error(ErrorCode::offline, "T", "M");
  e.view.warnings = {"old"};
  e.source_ref = PackSourceRef{"o/" + id, "main", "ForLauncher/pack.json", true, id, "news.json"};
  // manifest_url and news_path live on the entry, not in the view, and feed the rebuilt
  // description checked in the first test.
  e.manifest_url = "https://github.com/o/" + id + "/m.json";
  e.news_path = "news.json";
  return e;
}

// Pack keys in catalogue order.
std::vector<std::string> keys(const OfflineCatalog& c) {
  std::vector<std::string> out;
  for (const auto& p : c.packs) out.push_back(p.key);
  return out;
}

// data holds the cache file under cache/catalog-cache.json, and install holds the instances
// folder.
class OfflineCatalogTest : public ::testing::Test {
 protected:
  vexa::test::TempDir data;
  vexa::test::TempDir install;
};

// k-gone has no instance, k-other has one at another version, and k-both has a listed one. The
// result keeps the cache's order.
TEST_F(OfflineCatalogTest, CachedPacksAreReEvaluatedAgainstTheInstances) {
  ASSERT_TRUE(
      write_catalog_cache(data.path(), "2024-05-01T10:00:00Z",
                          {cached("k-gone", "gone"), cached("k-other", "other", "2.0"), cached("k-both", "both")}));
  make_instance(install.path(), "k-other", "1.5");  // installed at another version
  make_listed_instance(install.path(), "k-both", "0.1", pack_info("both"));

  auto c = load_offline_catalog(data.path(), install.path());
  ASSERT_EQ(keys(c), (std::vector<std::string>{"k-gone", "k-other", "k-both"}));
  EXPECT_EQ(c.loaded_at, "2024-05-01T10:00:00Z");  // as stored, not reformatted
  const auto& gone = c.packs[0];
  // Without an instance the pack counts as not installed and the cached error and warnings are
  // dropped, but the cover stays.
  EXPECT_EQ(gone.view.status, PackStatus::not_installed);
  EXPECT_FALSE(gone.view.installed_version);
  EXPECT_FALSE(gone.view.last_error);
  EXPECT_TRUE(gone.view.warnings.empty());
  EXPECT_EQ(gone.view.cover_data_url, "data:image/png;base64,AA==");
  // Installed at 1.5 against a cached 2.0, the pack is still ready, not update_available.
  EXPECT_EQ(c.packs[1].view.status, PackStatus::ready);
  EXPECT_EQ(c.packs[1].view.installed_version, "1.5");
  EXPECT_EQ(c.packs[2].view.name, "Cached both");  // from the cache, not from its metadata
  EXPECT_EQ(c.packs[2].view.installed_version, "0.1");

  // The description is rebuilt from the cached view and the entry's own members.
  const auto& info = c.packs[1].info;
  // The description gets schema 1, the cached version and memory, and the entry's manifest URL and
  // news path. No cover is rebuilt from the data URL.
  EXPECT_EQ(info.schema_version, 1u);
  EXPECT_EQ(info.version, "2.0");
  EXPECT_EQ(info.recommended_memory_mb, 4096u);
  EXPECT_EQ(info.manifest_url, "https://github.com/o/other/m.json");
  EXPECT_EQ(info.news, "news.json");
  EXPECT_FALSE(info.cover);
  // cached()'s version argument does not touch source_ref, so comparing against a fresh "other"
  // entry is exact.
  EXPECT_EQ(c.packs[1].source, cached("k-other", "other").source_ref);
}

// The vexa_survival id gets the preset server in place of its cached one. The cached host with a
// trailing dot loses the dot but keeps its port, and the instance's servers.dat wins over the
// cached entry.
TEST_F(OfflineCatalogTest, ServerFromTheInstanceListThenTheCachedOneThenThePreset) {
  auto foreign = cached("k-survival", "vexa_survival");
  foreign.view.server = ServerRef{"Elsewhere", "play.example.com", std::nullopt};
  auto community = cached("k-own", "own");
  community.view.server = ServerRef{"Own", "own.vexacraft.example.", 25570};
  auto listed = cached("k-dat", "dat");
  listed.view.server = ServerRef{"Own", "own.vexacraft.example", std::nullopt};
  ASSERT_TRUE(write_catalog_cache(data.path(), "t", {foreign, community, listed}));
  const auto dir = make_instance(install.path(), "k-dat", std::nullopt);
  // "host:port" in servers.dat is split into host and port 25599, and the entry's name is kept.
  vexa::test::write_file(dir / "servers.dat",
                         test::Nbt().root().servers(1).server("Мой", "mine.vexacraft.example:25599").end().bytes());

  auto c = load_offline_catalog(data.path(), install.path());
  ASSERT_EQ(c.packs.size(), 3u);
  EXPECT_EQ(c.packs[0].view.server, (ServerRef{"Выживание", "survival.vexacraft.example", std::nullopt}));
  EXPECT_EQ(c.packs[1].view.server, (ServerRef{"Own", "own.vexacraft.example", 25570}));
  EXPECT_EQ(c.packs[2].view.server, (ServerRef{"Мой", "mine.vexacraft.example", 25599}));
  // The rebuilt description carries the same server as the view.
  EXPECT_EQ(c.packs[2].info.server, c.packs[2].view.server);
}

// One entry without newsPath makes the whole cache unreadable, so loaded_at is empty and only
// instances are listed.
TEST_F(OfflineCatalogTest, AnUnreadableCacheIsDroppedWholeAndInstancesStillList) {
  auto entry = to_json(cached("k-a", "a"));
  entry.erase("newsPath");
  vexa::test::write_file(
      data / "cache" / "catalog-cache.json",
      R"({"loadedAt":"t","packs":[)" + to_json(cached("k-b", "b")).dump() + "," + entry.dump() + "]}");
  // This instance lives under a folder name that differs from its pack id, and the folder name
  // becomes the key.
  make_listed_instance(install.path(), "renamed-by-user", "1.0", pack_info("one"), "data:image/png;base64,QQ==");
  make_listed_instance(install.path(), "two", "0.5", pack_info("two", "2.0"));
  // Instances that must not be listed: one with no version, one whose description has schema 2,
  // one whose id is "Four", a folder symlink to a listed instance, and a plain file.
  make_instance(install.path(), "no-version", std::nullopt);
  make_listed_instance(install.path(), "schema-two", "1.0", pack_info("three"), std::nullopt, 2);
  auto bad_id = pack_info("four");
  bad_id.id = "Four";
  make_listed_instance(install.path(), "bad-id", "1.0", bad_id);
  fs::create_directory_symlink(install / "instances" / "two", install / "instances" / "link-to-two");
  vexa::test::write_file(install / "instances" / "a-file", "x");

  auto c = load_offline_catalog(data.path(), install.path());
  EXPECT_FALSE(c.loaded_at);
  auto found = keys(c);
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found, (std::vector<std::string>{"renamed-by-user", "two"}));
  for (const auto& p : c.packs) {
    EXPECT_EQ(p.view.status, PackStatus::ready) << p.key;  // whatever the versions are
    EXPECT_EQ(p.view.key, p.key);
    // Built from the description alone: repo "o/" + id on main, not official.
    EXPECT_EQ(p.view.source, (PackSourceView{"o/" + p.view.id, "main", false}));
    if (p.key == "renamed-by-user") {
      EXPECT_EQ(p.view.cover_data_url, "data:image/png;base64,QQ==");
      EXPECT_EQ(p.view.installed_version, "1.0");
      EXPECT_EQ(p.source.pack_id, "one");
    } else {
      EXPECT_EQ(p.view.version, "2.0");
      EXPECT_EQ(p.view.installed_version, "0.5");
    }
  }
  // A missing install folder gives an empty catalogue rather than a failure.
  EXPECT_TRUE(load_offline_catalog(data.path(), install / "missing").packs.empty());
}

// Each of these keys would leave the instances folder: "..", an absolute path, "../.." and a path
// that climbs through a folder. Every one is dropped, so only k-ok stays.
TEST_F(OfflineCatalogTest, CachedKeysThatAreNoPlainNameAreDropped) {
  // What each bad key would reach: an installed state and a server list outside "instances".
  vexa::test::write_file(install / ".vexalauncher" / "state.json", R"({"version":"1.0"})");
  vexa::test::write_file(install / "servers.dat",
                         test::Nbt().root().servers(1).server("Чужой", "outside.vexacraft.ru").end().bytes());
  // make_instance returns install/instances/k-ok, so two parents up is the install folder itself,
  // used as an absolute key.
  const auto outside = make_instance(install.path(), "k-ok", "1.0").parent_path().parent_path();
  ASSERT_TRUE(write_catalog_cache(data.path(), "t",
                                  {cached("..", "up"), cached(outside.string(), "abs"), cached("../..", "upup"),
                                   cached("a/../..", "mixed"), cached("k-ok", "ok")}));
  auto c = load_offline_catalog(data.path(), install.path());
  ASSERT_EQ(keys(c), (std::vector<std::string>{"k-ok"}));
  // k-ok is still matched to its instance.
  EXPECT_EQ(c.packs[0].view.installed_version, "1.0");
}

// The cache is written with two-space indents and loadedAt first, and reads back equal.
TEST_F(OfflineCatalogTest, CacheFileIsWrittenIndentedAndReadBack) {
  const std::vector<CatalogCacheEntry> entries = {cached("k-a", "a"), cached("k-b", "b")};
  ASSERT_TRUE(write_catalog_cache(data.path(), "2024-05-01T10:00:00.123Z", entries));
  const auto text = vexa::test::read_file(data / "cache" / "catalog-cache.json");
  EXPECT_TRUE(text.starts_with("{\n  \"loadedAt\": \"2024-05-01T10:00:00.123Z\",\n  \"packs\": [\n    {\n")) << text;
  auto back = read_catalog_cache(data.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->loaded_at, "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(back->packs, entries);

  // Each is unreadable: no loadedAt, a numeric loadedAt, a repeated key, or text after the object.
  for (const std::string broken :
       {R"({"packs":[]})", R"({"loadedAt":1,"packs":[]})", R"({"loadedAt":"t","packs":[],"loadedAt":"u"})",
        R"({"loadedAt":"t","packs":[]} x)"}) {
    vexa::test::write_file(data / "cache" / "catalog-cache.json", broken);
    EXPECT_FALSE(read_catalog_cache(data.path())) << broken;
  }

  // Something in place of the file that must not be read: dropped at once, unread.
  const fs::path file = data / "cache" / "catalog-cache.json";
  fs::remove(file);
  // A FIFO with no writer would block a plain open for reading, and /dev/zero never ends.
  // Returning none for both shows the reader does not stall on them.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(read_catalog_cache(data.path()));
  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  EXPECT_FALSE(read_catalog_cache(data.path()));
}

}  // namespace
}  // namespace vexa::catalog
