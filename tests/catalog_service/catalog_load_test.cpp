// The catalogue load against the fake network: sources, pack keys, statuses, covers,
// the index, the cache and the fall-back to the offline catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/catalog_load.h"
#include "catalog_service/covers.h"
#include "catalog_service/offline_catalog.h"
#include "catalog_service/pack_server.h"
#include "http/client.h"
#include "http/curl_lib.h"
#include "log/logger.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/missing_library.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

namespace fs = std::filesystem;
using test::make_instance;
using test::pack_info;
using test::pack_json;

// Prefix of the raw-content host; serve_pack places each description at this prefix followed by
// repo, branch and "ForLauncher/pack.json".
const std::string kRaw = "https://raw.githubusercontent.com/";
// Address of the official catalogue; the fixture puts it in the settings, and serve_catalog
// answers on it.
const std::string kCatalogUrl = kRaw + "Drevik23/Vexa_Launcher/main/catalog/catalog.json";
// Cover bytes: the eight-byte PNG signature, given with an explicit length, followed by a short
// body. The first pack's cover_data_url is compared with cover_data_url of these same bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "cover";

// Builds a source that is official by default, with pack_id and news_path left empty; the load
// fills both from the description, as the index checks show.
PackSourceRef src(std::string repo, std::string branch = "main", std::string path = "ForLauncher/pack.json",
                  bool official = true) {
  return PackSourceRef{std::move(repo), std::move(branch), std::move(path), official, std::nullopt, std::nullopt};
}

// Pack keys, source keys and the de-duplication of sources, checked without any network.
TEST(CatalogSources, PackKeysAndSourceKeys) {
  struct Case {
    std::string repo;
    std::string key;
  };
  // Pack keys keep ASCII letters, '.', '-' and '_', and turn '/', spaces and non-ASCII letters
  // into '_'. For example, "o w/ñ" has five characters and so gives "o_w__", followed by "__" and
  // the pack id.
  const Case cases[] = {
      {"Owner/Pack", "Owner_Pack__pack-one"},
      {"a.b-c_d/x", "a.b-c_d_x__pack-one"},
      {"Влад/пак",
       "________"
       "__pack-one"},  // one "_" per letter, not per byte
      {"o w/ñ",
       "o_w__"
       "__pack-one"},
  };
  // Each key is the mapped repo, then "__", then the id: "Owner/Pack" with "pack-one" gives
  // "Owner_Pack__pack-one".
  for (const auto& c : cases) EXPECT_EQ(make_pack_key(c.repo, "pack-one"), c.key) << c.repo;

  // A source key lowercases only the repo and keeps the branch and path as given, so "Main" stays
  // "Main" while "Owner/Pack" becomes "owner/pack".
  EXPECT_EQ(source_key(src("Owner/Pack", "Main", "ForLauncher/pack.json")), "owner/pack::Main::ForLauncher/pack.json");
  // Lowercasing reaches Cyrillic letters too, not only ASCII ones.
  EXPECT_EQ(source_key(src("ВЛАД/Pack")), "влад/pack::main::ForLauncher/pack.json");

  // `seen` holds source keys. A source whose key is already there is skipped, and the first one
  // added keeps its spelling and its official flag.
  std::set<std::string> seen;
  std::vector<PackSourceRef> sources;
  add_catalog_source(seen, sources, src("Owner/Pack"));
  add_catalog_source(seen, sources, src("owner/pack", "main", "ForLauncher/pack.json", false));
  add_catalog_source(seen, sources, src("owner/pack", "dev"));
  add_catalog_source(seen, sources, src("owner/pack", "main", "launcher/pack.json"));
  // Of the four sources, only the second repeats a key (it differs by case and flag alone). The
  // "dev" branch and the other path make new keys, which leaves three.
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].repo, "Owner/Pack");
  EXPECT_TRUE(sources[0].official);
}

// Each test gets its own fake network, data and install folders, and fake clock. The constructor
// points the settings at the temp install and the official catalogue.
class CatalogLoadTest : public ::testing::Test {
 protected:
  CatalogLoadTest() {
    settings.install_dir = install.path().string();
    settings.catalog_url = kCatalogUrl;
  }

  // Wraps a JSON array text of catalogue entries into a whole catalogue. The schema parameter lets
  // a test serve newer or zero formats.
  void serve_catalog(const std::string& packs, int schema = 1) {
    net.serve(kCatalogUrl,
              R"({"schemaVersion":)" + std::to_string(schema) + R"(,"name":"Офиц","packs":)" + packs + "}");
  }
  // Serves `body` at the URL the load builds for a repo's description on `branch`.
  void serve_pack(const std::string& repo, const std::string& body, const std::string& branch = "main") {
    net.serve(kRaw + repo + "/" + branch + "/ForLauncher/pack.json", body);
  }
  // Every call uses the same `state`, so the index and the first-load sweep carry over between
  // loads within one test.
  Result<CatalogResult> load() { return load_catalog(state, settings, token); }
  // The loaded_at text that a live load should report. The fake clock moves only when advance is
  // called.
  std::string now_text() const { return format_timestamp(clock.wall_now(), true); }
  // Keeps only warnings logged under the "catalog" scope, in log order, so that other scopes
  // cannot disturb the expectations.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& e : logger->recent_log_entries())
      if (e.level == "warn" && e.scope == "catalog") out.push_back(e.message);
    return out;
  }
  // The keys of the in-memory index that the last load left behind.
  std::set<std::string> index_keys() const {
    std::set<std::string> out;
    for (const auto& [key, entry] : state.index) out.insert(key);
    return out;
  }

  vexa::test::FakeNetwork net;
  vexa::test::TempDir data;
  vexa::test::TempDir install;
  vexa::test::FakeClock clock;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  // Members are built in declaration order, so net, data, logger and clock already exist when
  // `state` takes the data path, a client on the fake network, the logger and the clock's address.
  CatalogState state{data.path(), std::make_shared<const http::HttpClient>(net.overrides()), logger, &clock, {}};
  // Left at its defaults apart from what the constructor and each test set.
  storage::Settings settings;
  CancelToken token;
};

// The official catalogue lists three repos and the settings add two more; one of the catalogue's
// repos is broken and one saved repo repeats an official one.
TEST_F(CatalogLoadTest, JoinsTheOfficialCatalogueAndCustomRepositories) {
  serve_catalog(R"([{"repo":"Owner/Pack"},{"repo":"o/bad","branch":"main","path":"ForLauncher/pack.json"},
                    {"repo":"o/two"}])");
  auto one_info = pack_info("pack-one", "1.0.0");
  one_info.cover = "img/cover.png";
  one_info.news = "n/news.json";
  serve_pack("Owner/Pack", pack_json(one_info));
  net.serve(kRaw + "Owner/Pack/main/img/cover.png", kPng);
  // A description that is not JSON, so o/bad ends as a failed source rather than a pack.
  serve_pack("o/bad", "{");
  auto two_info = pack_info("two", "2.0");
  two_info.server = ServerRef{"Two", "two.vexacraft.example", std::nullopt};
  serve_pack("o/two", pack_json(two_info));
  serve_pack("me/mine", pack_json(pack_info("mine", "3.0")), "dev");
  // "owner/pack" has the same source key as the official "Owner/Pack" and adds nothing; "me/mine"
  // on "dev" supplies the third pack.
  settings.custom_repos = {{"owner/pack", "main", "ForLauncher/pack.json"},
                           {"me/mine", "dev", "ForLauncher/pack.json"}};
  make_instance(install.path(), "Owner_Pack__pack-one", "1.0");  // older text: an update
  make_instance(install.path(), "o_two__two", "2.0");
  make_instance(install.path(), "me_mine__mine", std::nullopt);  // folder without a state file

  auto r = load();
  ASSERT_TRUE(r) << r.error().text();
  // Three packs, with the catalogue's packs first in catalogue order and the saved repos after
  // them; o/bad and the duplicate are absent.
  ASSERT_EQ(r->packs.size(), 3u);
  const auto& one = r->packs[0];
  EXPECT_EQ(one.key, "Owner_Pack__pack-one");
  EXPECT_EQ(one.source, (PackSourceView{"Owner/Pack", "main", true}));
  EXPECT_EQ(one.cover_data_url, *cover_data_url(kPng));
  EXPECT_EQ(one.status, PackStatus::update_available);
  EXPECT_EQ(one.installed_version, "1.0");
  EXPECT_EQ(r->packs[1].key, "o_two__two");
  EXPECT_EQ(r->packs[1].status, PackStatus::ready);
  EXPECT_EQ(r->packs[1].server, (ServerRef{"Two", "two.vexacraft.example", std::nullopt}));
  EXPECT_EQ(r->packs[2].key, "me_mine__mine");
  EXPECT_EQ(r->packs[2].status, PackStatus::not_installed);
  EXPECT_FALSE(r->packs[2].installed_version);
  // A pack from a saved repository is marked as not official.
  EXPECT_FALSE(r->packs[2].source.official);
  for (const auto& p : r->packs) {
    EXPECT_FALSE(p.last_error);
    EXPECT_TRUE(p.conflicts.empty());
  }

  // The only error is o/bad's, and the same message is logged once as a catalogue warning that
  // names the repo.
  ASSERT_EQ(r->errors.size(), 1u);
  EXPECT_EQ(r->errors[0].repo, "o/bad");
  EXPECT_TRUE(r->errors[0].message.starts_with("Ошибка описания сборки: ")) << r->errors[0].message;
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Ошибка загрузки сборки из o/bad: " + r->errors[0].message}));
  // Everything came live, so the answer is not from the cache, has no catalogue error, and is
  // stamped with the fake clock's current time.
  EXPECT_FALSE(r->from_cache);
  EXPECT_FALSE(r->catalog_error);
  EXPECT_EQ(r->loaded_at, now_text());

  // The index: one entry per listed pack, its source completed with id and news path.
  EXPECT_EQ(index_keys(), (std::set<std::string>{"Owner_Pack__pack-one", "o_two__two", "me_mine__mine"}));
  // Each index entry keeps the view returned to the page together with the full description and
  // the completed source.
  const auto& entry = state.index.at("Owner_Pack__pack-one");
  EXPECT_EQ(entry.view, one);
  EXPECT_EQ(entry.info.cover, "img/cover.png");
  // The source has gained the pack id and news path from the description; `src` had left both
  // empty.
  EXPECT_EQ(entry.source.pack_id, "pack-one");
  EXPECT_EQ(entry.source.news_path, "n/news.json");

  // Local metadata only where a version is installed.
  auto meta = read_local_pack_meta(instance_dir(install.path(), "Owner_Pack__pack-one").value());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->pack_key, "Owner_Pack__pack-one");
  EXPECT_EQ(meta->source_ref, entry.source);
  EXPECT_EQ(meta->pack_info, entry.info);
  EXPECT_EQ(meta->cover_data_url, one.cover_data_url);
  EXPECT_FALSE(fs::exists(service_dir(instance_dir(install.path(), "me_mine__mine").value()) / "pack.json"));

  // The cache holds the loaded packs with what is needed to go back to their sources.
  auto cache = read_catalog_cache(data.path());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->loaded_at, r->loaded_at);
  ASSERT_EQ(cache->packs.size(), 3u);
  EXPECT_EQ(cache->packs[0].view, one);
  EXPECT_EQ(cache->packs[0].source_ref, entry.source);
  EXPECT_EQ(cache->packs[0].manifest_url, test::kManifestUrl);
  EXPECT_EQ(cache->packs[0].news_path, "n/news.json");

  // The JSON keys come out in a fixed order, and this checks the full order of all ten, not only
  // that they are present.
  const auto j = to_json(*r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"packs", "errors", "fromCache", "catalogError", "loadedAt", "sources",
                                            "catalogErrorCode", "catalogErrorKind", "catalogErrorRetryAt",
                                            "trustStoreFile"}));
  // An error is serialized as just its repo and message, and a missing catalogue error becomes
  // null.
  EXPECT_EQ(j["errors"][0].dump(), R"({"repo":"o/bad","message":")" + r->errors[0].message + "\"}");
  EXPECT_TRUE(j["catalogError"].is_null());
}

// The catalogue must not follow a link in an instance when it writes that instance's metadata.
TEST_F(CatalogLoadTest, LocalMetadataIsNotWrittenThroughALinkInTheInstance) {
  serve_catalog(R"([{"repo":"o/p"}])");
  serve_pack("o/p", pack_json(pack_info("p", "1.0")));
  // The service folder is a link to a folder outside that looks installed.
  vexa::test::TempDir outside;
  vexa::test::write_file(outside / "state.json", R"({"schemaVersion":1,"version":"1.0"})");
  const auto instance = install / "instances" / "o_p__p";
  fs::create_directories(instance);
  // The link stands in place of the instance's service folder, and its target holds a state file
  // naming 1.0, so the pack looks installed. Installed packs normally get a "pack.json" written
  // into that folder.
  fs::create_directory_symlink(outside.path(), instance / ".vexalauncher");

  auto r = load();
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->packs.size(), 1u);
  // The load still lists the pack, but nothing is written into the link's target.
  EXPECT_FALSE(fs::exists(outside / "pack.json"));
}

TEST_F(CatalogLoadTest, TheFirstLoadSweepsTheCachesStaleTemporaryFiles) {
  // Temporary files are tagged with the id of a process that has already ended, so they count as
  // left over rather than in use.
  const long ended = vexa::test::ended_process_id();
  const std::vector<fs::path> stale = {
      vexa::test::temp_file_of(catalog_cache_file(data.path()), ended),
      vexa::test::temp_file_of(cover_cache_file(data.path(), "https://raw.githubusercontent.com/o/p/c.png"), ended),
      vexa::test::temp_file_of(servers_cache_file(data.path(), "https://raw.githubusercontent.com/o/p/s.dat"), ended),
  };
  for (const auto& f : stale) vexa::test::write_file(f, "partial");
  // The first load on this state removes the stale files beside the catalogue cache, the cover
  // cache and the servers cache.
  ASSERT_TRUE(load());
  for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  // A fresh stale file survives the second load on the same state.
  vexa::test::write_file(stale[0], "partial");
  ASSERT_TRUE(load());
  EXPECT_TRUE(fs::exists(stale[0]));  // later loads leave the folders alone
}

TEST_F(CatalogLoadTest, DuplicatePackKeysAndSourcesAreDroppedSilently) {
  // Both entries describe the pack id "pack-one" in o/p, so both give the key "o_p__pack-one"; the
  // first source (version 1.0) wins and the "dev" one (9.0) is dropped without an error.
  serve_catalog(R"([{"repo":"o/p"},{"repo":"o/p","branch":"dev"}])");
  serve_pack("o/p", pack_json(pack_info("pack-one", "1.0")));
  serve_pack("o/p", pack_json(pack_info("pack-one", "9.0")), "dev");
  settings.custom_repos = {{"O/P", "main", "ForLauncher/pack.json"}};
  net.forget_requests();
  auto r = load();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->packs.size(), 1u);
  EXPECT_EQ(r->packs[0].version, "1.0");
  EXPECT_TRUE(r->errors.empty());
  EXPECT_TRUE(net.requests_to(kRaw + "O/P/main/ForLauncher/pack.json").empty());
}

// Each malformed catalogue still yields the saved repository's pack, live, and writes the cache.
TEST_F(CatalogLoadTest, CatalogueErrorsKeepTheCustomRepositories) {
  serve_pack("me/mine", pack_json(pack_info("mine")));
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}};
  struct Case {
    std::string catalog;
    std::string error;
  };
  const Case cases[] = {
      {R"({"schemaVersion":2,"packs":[{"repo":"o/p"}]})", "Неподдерживаемая версия catalog.json."},
      {R"({"schemaVersion":1,"packs":[{"repo":"o/p","branch":null}]})",
       "Некорректный каталог сборок: поле «packs[0].branch»: ожидается строка, а не null"},
      {R"({"schemaVersion":1,"packs":[]} [])",
       "Некорректный каталог сборок: строка 1, столбец 32: неожиданный символ «[», ожидался конец текста"},
      // Cut short in transit or by hand: the player reads where and what, in Russian.
      {R"({"schemaVersion":1,"packs":[{"repo":"o/p"})",
       "Некорректный каталог сборок: строка 1, столбец 43: неожиданный конец текста, ожидалась запятая или «]»"},
      {"{\"schemaVersion\":1,\n\"packs\":[{\"repo\" \"o/p\"}]}",
       "Некорректный каталог сборок: строка 2, столбец 22: неожиданная строка, ожидалось двоеточие после имени поля"},
      // The column an editor shows on a line with Cyrillic letters.
      {"{\"schemaVersion\":1,\n\"name\":\"Каталог сообщества\",\"packs\":[{\"repo\" \"o/p\"}]}",
       "Некорректный каталог сборок: строка 2, столбец 50: неожиданная строка, ожидалось двоеточие после имени поля"},
      // A record is named by what it is, not by its type.
      {R"("packs")", "Некорректный каталог сборок: ожидается объект (каталог сборок), а не строка «packs»"},
      {R"({"schemaVersion":1,"packs":[5]})",
       "Некорректный каталог сборок: элемент «packs[0]»: ожидается объект (запись каталога сборок), а не целое число "
       "«5»"},
  };
  for (const auto& c : cases) {
    net.serve(kCatalogUrl, c.catalog);
    fs::remove_all(data / "cache");
    auto r = load();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->catalog_error) << c.catalog;
    EXPECT_EQ(*r->catalog_error, c.error);
    // The messages the player reads contain none of the parser's English wording.
    for (std::string_view english : {"parse error", "syntax", "expected", "invalid", "unexpected"})
      EXPECT_EQ(r->catalog_error->find(english), std::string::npos) << *r->catalog_error;
    ASSERT_EQ(r->packs.size(), 1u);
    EXPECT_FALSE(r->from_cache);
    EXPECT_TRUE(fs::exists(catalog_cache_file(data.path())));
  }
  EXPECT_TRUE(warnings().empty());  // a catalogue that arrived is not logged

  // A catalogue that is not UTF-8 text (its name saved as Windows-1251) is said of the
  // catalogue too, at the line and column its author's editor shows, with what to do; it
  // is logged, as a text that could not be taken.
  net.serve(kCatalogUrl, "{\"schemaVersion\":1,\n\"name\":\"\xca\xe0\xf2\xe0\xeb\xee\xe3\",\"packs\":[]}");
  // The name holds bytes that are not UTF-8. Unlike the malformed catalogues above, this failure
  // gets the code manifest_invalid, the kind "invalid", and a warning.
  fs::remove_all(data / "cache");
  auto undecodable = load();
  ASSERT_TRUE(undecodable);
  ASSERT_TRUE(undecodable->catalog_error);
  EXPECT_EQ(*undecodable->catalog_error,
            "Некорректный каталог сборок: строка 2, столбец 9: недопустимая последовательность UTF-8; сохраните "
            "файл в кодировке UTF-8");
  EXPECT_EQ(undecodable->catalog_error_code, ErrorCode::manifest_invalid);
  EXPECT_EQ(to_json(*undecodable)["catalogErrorKind"], "invalid");
  ASSERT_EQ(undecodable->packs.size(), 1u);
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"Не удалось загрузить официальный каталог: " + *undecodable->catalog_error});

  // Blanks around the address are not part of it.
  serve_catalog(R"([{"repo":"o/p"}])");
  serve_pack("o/p", pack_json(pack_info("p")));
  settings.catalog_url = "  " + kCatalogUrl + "\t";
  auto trimmed = load();
  ASSERT_TRUE(trimmed);
  EXPECT_FALSE(trimmed->catalog_error);
  // Two packs: o/p from the catalogue and me/mine from the saved repositories, so the trimmed
  // address was fetched.
  EXPECT_EQ(trimmed->packs.size(), 2u);
}

TEST_F(CatalogLoadTest, NoSourcesAtAllGivesAnEmptyAnswerAndEmptiesTheIndex) {
  ASSERT_TRUE(write_catalog_cache(data.path(), "t", {}));
  const auto before = vexa::test::read_file(catalog_cache_file(data.path()));
  state.index["stale"] = CatalogIndexEntry{};
  // An address of blanks counts as no catalogue, and with no saved repositories there are no
  // sources at all.
  settings.catalog_url = "   ";
  auto r = load();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->packs.empty());
  EXPECT_TRUE(r->errors.empty());
  EXPECT_FALSE(r->catalog_error);
  EXPECT_FALSE(r->from_cache);
  // The stale entry is gone, because the index is emptied even though nothing was loaded.
  EXPECT_TRUE(state.index.empty());
  EXPECT_EQ(vexa::test::read_file(catalog_cache_file(data.path())), before);
  // Nothing at all was requested.
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(CatalogLoadTest, FallsBackToTheOfflineCatalogueOnlyWhenNothingLoaded) {
  serve_catalog(R"([{"repo":"o/a"},{"repo":"o/b"}])");
  serve_pack("o/a", pack_json(pack_info("a")));
  serve_pack("o/b", pack_json(pack_info("b")));
  auto first = load();
  ASSERT_TRUE(first);
  const std::string first_loaded_at = first->loaded_at;
  clock.advance(std::chrono::hours(1));

  // One source fails: the answer is live and the cache is rewritten with the other.
  net.script(kRaw + "o/b/main/ForLauncher/pack.json", {vexa::test::Answer::status_only(500)});
  auto partial = load();
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->from_cache);
  EXPECT_EQ(partial->packs.size(), 1u);
  EXPECT_EQ(partial->errors.size(), 1u);
  // The index holds only the packs of this load.
  EXPECT_EQ(index_keys(), (std::set<std::string>{"o_a__a"}));  // o_b__b left with the old load
  auto cache = read_catalog_cache(data.path());
  ASSERT_TRUE(cache);
  // One pack loading is enough for a live answer, and the cache is rewritten with just that pack.
  EXPECT_EQ(cache->packs.size(), 1u);
  EXPECT_EQ(cache->loaded_at, partial->loaded_at);
  EXPECT_NE(cache->loaded_at, first_loaded_at);
  const auto cached_text = vexa::test::read_file(catalog_cache_file(data.path()));

  // The catalogue arrives but every repository fails: the cache answers with the notice.
  net.script(kRaw + "o/a/main/ForLauncher/pack.json", {vexa::test::Answer::status_only(500)});
  make_instance(install.path(), "o_a__a", "0.5");
  auto repos_down = load();
  ASSERT_TRUE(repos_down);
  EXPECT_TRUE(repos_down->from_cache);
  EXPECT_EQ(repos_down->catalog_error, std::string(kOfflineNotice));
  // An answer from the cache keeps the time the cache was written, not the time of this load.
  EXPECT_EQ(repos_down->loaded_at, partial->loaded_at);
  // Both failing repositories are still reported alongside the cached packs.
  EXPECT_EQ(repos_down->errors.size(), 2u);
  ASSERT_EQ(repos_down->packs.size(), 1u);
  EXPECT_EQ(repos_down->packs[0].status, PackStatus::ready);
  EXPECT_EQ(repos_down->packs[0].installed_version, "0.5");
  EXPECT_EQ(index_keys(), (std::set<std::string>{"o_a__a"}));
  EXPECT_EQ(state.index.at("o_a__a").info.manifest_url, test::kManifestUrl);
  // A load that fell back leaves the cache file byte for byte as it was.
  EXPECT_EQ(vexa::test::read_file(catalog_cache_file(data.path())), cached_text);

  // No network at all: the official catalogue's failure is the catalogue error.
  net.stop();
  auto offline = load();
  ASSERT_TRUE(offline);
  EXPECT_TRUE(offline->from_cache);
  ASSERT_TRUE(offline->catalog_error);
  EXPECT_NE(*offline->catalog_error, kOfflineNotice);
  EXPECT_EQ(warnings().back(), "Не удалось загрузить официальный каталог: " + *offline->catalog_error);
  // No catalogue arrived and no repositories are saved, so no source was tried and there are no
  // per-source errors.
  EXPECT_TRUE(offline->errors.empty());  // no source was known
  EXPECT_EQ(offline->packs.size(), 1u);
}

// With no cache and no instances, failing repositories give an empty live answer.
TEST_F(CatalogLoadTest, EverythingFailsWithoutCacheOrInstances) {
  serve_catalog(R"([{"repo":"o/a"}])");
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}};
  auto r = load();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->packs.empty());
  EXPECT_EQ(r->errors.size(), 2u);
  EXPECT_FALSE(r->from_cache);
  EXPECT_FALSE(r->catalog_error);  // the catalogue itself loaded
  EXPECT_EQ(r->loaded_at, now_text());
  // A load that got no packs does not create a cache file.
  EXPECT_FALSE(fs::exists(catalog_cache_file(data.path())));

  // Without a cache the offline answer's time is the load's.
  net.stop();
  // With the network stopped and no cache, the fall-back still lists this instance from the
  // metadata make_listed_instance wrote.
  test::make_listed_instance(install.path(), "kept", "1.0", test::pack_info("kept"));
  auto offline = load();
  ASSERT_TRUE(offline);
  EXPECT_TRUE(offline->from_cache);
  // With no cache to take a time from, the offline answer is stamped with the load's own time.
  EXPECT_EQ(offline->loaded_at, now_text());
  ASSERT_EQ(offline->packs.size(), 1u);
  EXPECT_EQ(offline->packs[0].key, "kept");
}

TEST_F(CatalogLoadTest, EverySourceTellsHowItEnded) {
  serve_catalog(R"([{"repo":"o/a"},{"repo":"o/gone"}])");
  serve_pack("o/a", pack_json(pack_info("a")));
  serve_pack("me/two", pack_json(pack_info("two-1")), "dev");
  serve_pack("me/bad", "{");
  // A saved repository that the official catalogue already lists is not a source of its own.
  settings.custom_repos = {{"O/A", "main", "ForLauncher/pack.json"},
                           {"me/two", "dev", "ForLauncher/pack.json"},
                           {"me/bad", "main", "ForLauncher/pack.json"},
                           {"me/missing", "main", "ForLauncher/pack.json"}};
  // Sources come in this order: the catalogue's entries as listed, then the saved repositories as
  // listed, with "O/A" dropped as a duplicate.
  auto r = load();
  ASSERT_TRUE(r) << r.error().text();
  struct Want {
    std::string repo;
    std::string branch;
    bool official;
    std::size_t packs;
    std::optional<ErrorCode> error;
  };
  // o/gone and me/missing are never served, so both end as github_unavailable; me/bad serves "{"
  // and ends as manifest_invalid.
  const Want want[] = {
      {"o/a", "main", true, 1, std::nullopt},
      {"o/gone", "main", true, 0, ErrorCode::github_unavailable},
      {"me/two", "dev", false, 1, std::nullopt},
      {"me/bad", "main", false, 0, ErrorCode::manifest_invalid},
      {"me/missing", "main", false, 0, ErrorCode::github_unavailable},
  };
  ASSERT_EQ(r->sources.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& got = r->sources[i];
    EXPECT_EQ(got.repo, want[i].repo) << i;
    EXPECT_EQ(got.branch, want[i].branch) << i;
    EXPECT_EQ(got.path, "ForLauncher/pack.json") << i;
    EXPECT_EQ(got.official, want[i].official) << i;
    EXPECT_EQ(got.pack_count, want[i].packs) << i;
    EXPECT_EQ(got.error ? std::optional(got.error->code) : std::nullopt, want[i].error) << i;
  }
  // The failures are the same as the errors list tells.
  EXPECT_EQ(r->sources[3].error->text(), r->errors[1].message);
  // The catalogue itself loaded, so there is no catalogue error code.
  EXPECT_FALSE(r->catalog_error_code);

  const auto j = to_json(*r);
  // A successful source serializes all eight fields, with an explicit null for each missing error
  // field.
  EXPECT_EQ(
      j["sources"][0].dump(),
      R"({"repo":"o/a","branch":"main","path":"ForLauncher/pack.json","official":true,"packCount":1,"error":null,"errorKind":null,"errorRetryAt":null})");
  EXPECT_EQ(j["sources"][3]["error"], serialize_user_error(*r->sources[3].error));
  EXPECT_TRUE(j["catalogErrorCode"].is_null());

  // The official catalogue's own failure keeps its code: unreachable, or not readable.
  net.serve(kCatalogUrl, "{");
  auto unreadable = load();
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->catalog_error_code, ErrorCode::manifest_invalid);
  EXPECT_EQ(to_json(*unreadable)["catalogErrorCode"], "manifest-invalid");
  net.stop();
  auto offline = load();
  ASSERT_TRUE(offline);
  ASSERT_TRUE(offline->catalog_error);
  EXPECT_EQ(offline->catalog_error_code, ErrorCode::github_unavailable);
  // The saved repositories still tell why they failed, also in an answer from the cache.
  EXPECT_TRUE(offline->from_cache);
  // Without a catalogue "O/A" is no longer a duplicate, so all four saved repositories are
  // sources, and each fails because the network is stopped.
  ASSERT_EQ(offline->sources.size(), 4u);
  for (const auto& s : offline->sources) EXPECT_TRUE(s.error) << s.repo;
}

TEST_F(CatalogLoadTest, EachFailureTellsWhetherGitHubAnsweredAtAll) {
  // The official catalogue and a saved repository meet the same answer.
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}};
  const std::string mine = kRaw + "me/mine/main/ForLauncher/pack.json";
  // Scripts the same single answer for the catalogue and the saved repository, so both must report
  // the same kind.
  auto both = [&](const vexa::test::Answer& answer) {
    net.script(kCatalogUrl, {answer});
    net.script(mine, {answer});
  };
  // A bundle path inside the temp folder that is never created.
  const std::string bundle = (data / "no-such-bundle.pem").string();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string kind;
  };
  // "nothing published" scripts nothing, so both URLs go unanswered by a served body and must give
  // "not-found".
  const Case cases[] = {
      {"rate limit (403)", [&] { both(vexa::test::Answer::status_only(403)); }, "rate-limited"},
      {"rate limit (429)", [&] { both(vexa::test::Answer::status_only(429)); }, "rate-limited"},
      {"server error", [&] { both(vexa::test::Answer::status_only(503)); }, "server-error"},
      {"nothing published", [] {}, "not-found"},
      {"an unreadable file", [&] { both(vexa::test::Answer::ok("{")); }, "invalid"},
      // Not GitHub's and not the connection's: this computer cannot check any certificate.
      {"this computer's trusted authorities cannot be read",
       [&] {
         // Well-formed answers, so the only failure left is the certificate bundle that cannot be
         // read.
         both(vexa::test::Answer::ok("{}"));
         // Keeps the fake network's connect_to but points the client at the missing bundle.
         state.http =
             std::make_shared<const http::HttpClient>(http::NetworkOverrides{net.overrides().connect_to, bundle});
       },
       "trust-store"},
      {"no answer at all", [&] { net.stop(); }, "unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's answers, then builds a fresh client, because the trust-store case
    // replaces `state.http`.
    net.clear();
    state.http = std::make_shared<const http::HttpClient>(net.overrides());
    c.arrange();
    auto r = load();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->packs.empty());
    const auto j = to_json(*r);
    // value() with a null default makes a missing key compare as null rather than throw.
    EXPECT_EQ(j.value("catalogErrorKind", nlohmann::ordered_json()), c.kind);
    ASSERT_EQ(j["sources"].size(), 1u);
    EXPECT_EQ(j["sources"][0]["repo"], "me/mine");
    EXPECT_EQ(j["sources"][0].value("errorKind", nlohmann::ordered_json()), c.kind);
    // The file this computer could not read is named to the page, which tells the player
    // to check it; no other failure names one.
    EXPECT_EQ(j.value("trustStoreFile", nlohmann::ordered_json()),
              c.kind == "trust-store" ? nlohmann::ordered_json(bundle) : nlohmann::ordered_json(nullptr));
  }
}

// Failures whose cure is not the connection's have kinds of their own, so that the page
// can say what helps: a catalogue newer than this launcher (update it), an address that
// is refused before anything is sent (another address), an answer too large to be a
// catalogue (another address). A saved repository's answer that is too large is told so.
TEST_F(CatalogLoadTest, FailuresThatNeedAnotherCureHaveKindsOfTheirOwn) {
  const std::string mine = kRaw + "me/mine/main/ForLauncher/pack.json";
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}};
  // One byte more than 8388608 (8 × 1024 × 1024), the limit the too-large message names.
  const std::string too_large(8 * 1024 * 1024 + 1, ' ');
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string kind;
    std::string error;
  };
  const Case cases[] = {
      {"a newer format", [&] { serve_catalog("[]", 2); }, "newer-format", "Неподдерживаемая версия catalog.json."},
      // No format was ever numbered 0: that file is broken, not newer.
      {"format 0", [&] { serve_catalog("[]", 0); }, "invalid", "Неподдерживаемая версия catalog.json."},
      {"an address off the allow-list", [&] { settings.catalog_url = "https://example.com/catalog.json"; }, "refused",
       "Запрещённый адрес загрузки: Адрес https://example.com/catalog.json не входит в список разрешённых."},
      {"an answer too large", [&] { net.serve(kCatalogUrl, too_large); }, "too-large",
       "Слишком большой ответ: Ответ сервера превышает 8388608 байт."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.clear();
    // Restores the address, because the refused case changes it and the cases share one settings
    // object.
    settings.catalog_url = kCatalogUrl;
    // Every case also serves the saved repository an oversized body, so its kind must be
    // "too-large" whatever happens to the catalogue.
    net.serve(mine, too_large);
    c.arrange();
    net.forget_requests();
    auto r = load();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->catalog_error);
    EXPECT_EQ(*r->catalog_error, c.error);
    const auto j = to_json(*r);
    EXPECT_EQ(j.value("catalogErrorKind", nlohmann::ordered_json()), c.kind);
    ASSERT_EQ(j["sources"].size(), 1u);
    EXPECT_EQ(j["sources"][0].value("errorKind", nlohmann::ordered_json()), "too-large");
    // Nothing is sent to a refused address: only the saved repository was asked.
    if (c.kind == "refused") {
      // Only the saved repository was asked; the refused catalogue address got no request.
      ASSERT_EQ(net.requests().size(), 1u);
      EXPECT_EQ(net.requests()[0].path, "/me/mine/main/ForLauncher/pack.json");
    }
  }
}

// An official pack whose description is broken is one failed source, as a saved
// repository's is: listed among the sources with why, and logged with why.
TEST_F(CatalogLoadTest, ABrokenOfficialDescriptionIsToldWithItsReason) {
  serve_catalog(R"([{"repo":"o/a"},{"repo":"o/broken"}])");
  serve_pack("o/a", pack_json(pack_info("a")));
  // A valid description with its required manifest URL removed, so it parses but fails validation.
  auto broken = to_json(pack_info("broken"));
  broken.erase("manifestUrl");
  serve_pack("o/broken", broken.dump());
  auto r = load();
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->packs.size(), 1u);
  ASSERT_EQ(r->sources.size(), 2u);
  const auto& failed = r->sources[1];
  EXPECT_TRUE(failed.official);
  ASSERT_TRUE(failed.error);
  // The message names the description's full URL and the missing field.
  const std::string text = "Ошибка описания сборки: Файл " + kRaw +
                           "o/broken/main/ForLauncher/pack.json не соответствует формату pack.json. Причина: нет "
                           "обязательного поля «manifestUrl».";
  EXPECT_EQ(failed.error->text(), text);
  // A description that fails validation has the same kind, "invalid", as one that is not JSON.
  EXPECT_EQ(to_json(*r)["sources"][1]["errorKind"], "invalid");
  EXPECT_EQ(warnings(), std::vector<std::string>{"Ошибка загрузки сборки из o/broken: " + text});
}

// Where GitHub said when its rate limit ends, the page learns it beside the failure's kind:
// for the official catalogue and for each source, also in an answer from the cache.
TEST_F(CatalogLoadTest, ARateLimitTellsThePageWhenItEnds) {
  const std::string mine = kRaw + "me/mine/main/ForLauncher/pack.json";
  const std::string other = kRaw + "me/other/main/ForLauncher/pack.json";
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}, {"me/other", "main", "ForLauncher/pack.json"}};
  // The catalogue's end time comes as a Retry-After date; the first saved repository's comes as a
  // rate-limit reset header.
  net.script(kCatalogUrl, {{.status = 429, .headers = {{"Retry-After", "Fri, 01 Jan 2027 00:00:00 GMT"}}}});
  net.script(mine, {{.status = 403, .headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1798763400"}}}});
  // A 429 with no headers, so that source has a kind but no retry time.
  net.script(other, {vexa::test::Answer::status_only(429)});
  const auto check = [](const CatalogResult& r) {
    const auto j = to_json(r);
    EXPECT_EQ(j["catalogErrorKind"], "rate-limited");
    // The retry time is serialized as an ISO 8601 UTC text ending in "Z".
    EXPECT_EQ(j.value("catalogErrorRetryAt", nlohmann::ordered_json()), "2027-01-01T00:00:00Z");
    ASSERT_EQ(j["sources"].size(), 2u);
    EXPECT_EQ(j["sources"][0]["errorKind"], "rate-limited");
    EXPECT_EQ(j["sources"][0].value("errorRetryAt", nlohmann::ordered_json()), "2027-01-01T00:30:00Z");
    // GitHub said nothing about this one.
    EXPECT_EQ(j["sources"][1]["errorKind"], "rate-limited");
    EXPECT_TRUE(j["sources"][1].value("errorRetryAt", nlohmann::ordered_json()).is_null()) << j["sources"][1].dump();
  };
  auto live = load();
  ASSERT_TRUE(live) << live.error().text();
  EXPECT_FALSE(live->from_cache);
  check(*live);

  // The live load got no packs and wrote no cache, so this listed instance is what lets the next
  // load fall back.
  test::make_listed_instance(install.path(), "kept", "1.0", test::pack_info("kept"));
  auto cached = load();
  ASSERT_TRUE(cached) << cached.error().text();
  EXPECT_TRUE(cached->from_cache);
  // The fall-back answer still carries the rate-limit kinds and retry times of this load's
  // failures.
  check(*cached);

  // Any other failure has no end to tell.
  net.script(kCatalogUrl, {vexa::test::Answer::status_only(503)});
  // A Retry-After on a 503 is ignored, because only rate limits report a retry time.
  net.script(mine, {{.status = 503, .headers = {{"Retry-After", "120"}}}});
  const auto failing = to_json(*load());
  EXPECT_TRUE(failing.value("catalogErrorRetryAt", nlohmann::ordered_json()).is_null());
  EXPECT_TRUE(failing["sources"][0].value("errorRetryAt", nlohmann::ordered_json()).is_null());
}

// A load of a process whose libcurl cannot be opened: the catalogue and a saved
// repository both fail by the missing library, not as GitHub out of reach.
int load_without_curl() {
  // Assertions made in the child process would not reach the parent, so checks are gathered here
  // and returned as an exit status.
  vexa::test::ChildChecks check;
  // Points the curl loader at a library name that does not exist, so every request fails before
  // anything is sent.
  http::curl::open_instead("libvexa-no-such-curl.so.4");
  vexa::test::TempDir data;
  vexa::test::TempDir install;
  vexa::test::FakeClock clock;
  CatalogState state{data.path(),
                     std::make_shared<const http::HttpClient>(),
                     std::make_shared<Logger>(RedactionSources{}),
                     &clock,
                     {}};
  storage::Settings settings;
  settings.install_dir = install.path().string();
  settings.catalog_url = kCatalogUrl;
  settings.custom_repos = {{"me/mine", "main", "ForLauncher/pack.json"}};
  CancelToken token;
  auto r = load_catalog(state, settings, token);
  // The load itself must still succeed and report the failures inside its answer.
  if (!r) {
    check.expect(false, "the load failed: " + r.error().text());
    return check.status();
  }
  const auto j = to_json(*r);
  check.expect(j["packs"].empty(), "packs: " + j["packs"].dump());
  check.expect(j["catalogErrorKind"] == "library-missing", "catalogErrorKind: " + j["catalogErrorKind"].dump());
  check.expect(j["catalogError"].get<std::string>().starts_with("Нет сетевой библиотеки: "),
               "catalogError: " + j["catalogError"].dump());
  // The first source is the saved repository, because no catalogue arrived.
  const auto& mine = j["sources"].at(0);
  check.expect(mine["errorKind"] == "library-missing", "the repository's errorKind: " + mine["errorKind"].dump());
  check.expect(mine["error"]["title"] == "Нет сетевой библиотеки", "the repository's error: " + mine["error"].dump());
  return check.status();
}

TEST(CatalogLoadWithoutCurl, EachFailureIsTheMissingLibrarysOwnKind) {
  // The "threadsafe" style runs the check in a freshly started copy of the test binary, so
  // whatever open_instead changes stays in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code is the checks' status, so exit code 0 means every check passed.
  EXPECT_EXIT(std::exit(load_without_curl()), ::testing::ExitedWithCode(0), "");
}

TEST_F(CatalogLoadTest, ACancelledLoadChangesNothing) {
  serve_catalog(R"([{"repo":"o/a"}])");
  serve_pack("o/a", pack_json(pack_info("a")));
  ASSERT_TRUE(load());
  // Takes a snapshot of the index and the cache file from a successful load for the comparisons
  // after the cancelled one.
  const auto index = state.index;
  const auto cached = vexa::test::read_file(catalog_cache_file(data.path()));
  token.set_cancelled();
  // The clock moves so that any rewritten cache would carry a new loaded_at and differ from the
  // snapshot.
  clock.advance(std::chrono::hours(1));
  auto r = load();
  // A cancelled load returns the cancelled error instead of a result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::cancelled);
  // Neither the index nor the cache file changed.
  EXPECT_EQ(state.index, index);
  EXPECT_EQ(vexa::test::read_file(catalog_cache_file(data.path())), cached);
}

}  // namespace
}  // namespace vexa::catalog
