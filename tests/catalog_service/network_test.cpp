// The catalogue's fetches against the fake network, with GitHub's real host names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/manifest.h"
#include "catalog_service/nbt_builder.h"
#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_server.h"
#include "hash/digest.h"
#include "http/client.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

using nlohmann::ordered_json;

// Base of every fetched URL: repository, branch and path follow it, so the recorded request paths
// read "/o/a/main/ForLauncher/pack.json" with the host left off.
const std::string kRaw = "https://raw.githubusercontent.com/";
using test::kManifestUrl;
using test::pack_info;
using test::pack_json;

// The older single-file index, with a "news" array and a "modpacks" array of two packs. Only the
// second pack has a "serverAddress", given as "host:port", which the lookup is expected to split
// into host "two.vexacraft.example" and port 25570 under the pack's name "Two".
std::string legacy_index() {
  return R"({"news":[{"id":"n1","date":"2024-01-01","title":"T"}],"modpacks":[)"
         R"({"id":"one","name":"One","version":"1","minecraftVersion":"1.20.1","loader":{"type":"vanilla"},"manifestUrl":")" +
         kManifestUrl +
         R"("},)"
         R"({"id":"two","name":"Two","version":"2","minecraftVersion":"1.20.1","loader":{"type":"vanilla"},"manifestUrl":")" +
         kManifestUrl + R"(","serverAddress":"two.vexacraft.example:25570"}]})";
}

// Every test source uses branch "main" and is not official; the default path is the first
// conventional location, so leaving it out exercises the full fallback chain.
PackSourceRef source(const std::string& repo, const std::string& path = "ForLauncher/pack.json") {
  return PackSourceRef{repo, "main", path, false, std::nullopt, std::nullopt};
}

// The client's requests go through the fake network's overrides, so nothing leaves the process,
// and the token is never cancelled.
class CatalogNetwork : public ::testing::Test {
 protected:
  vexa::test::FakeNetwork net;
  http::HttpClient client{net.overrides()};
  CancelToken token;

  // Clears the recorded requests first, so paths_requested() describes only this lookup. The
  // direct calls to fetch_pack_info and fetch_source_descriptions below do not clear them.
  Result<std::vector<PackInfoJson>> fetch(const PackSourceRef& s) {
    net.forget_requests();
    return fetch_pack_descriptions(client, s, token);
  }
  // Keeps only each request's path, in the order the requests were made, so the tests can check
  // both which fallbacks ran and their sequence.
  std::vector<std::string> paths_requested() const {
    std::vector<std::string> out;
    for (const auto& r : net.requests()) out.push_back(r.path);
    return out;
  }
};

// Found at the first conventional path, so exactly one request is made. The news entry is expected
// to sit in the same folder as the pack.json that was found.
TEST_F(CatalogNetwork, RepositoryWithForLauncherPackJson) {
  net.serve(kRaw + "o/a/main/ForLauncher/pack.json", pack_json(pack_info("a")));
  auto infos = fetch(source("o/a"));
  ASSERT_TRUE(infos) << infos.error().text();
  ASSERT_EQ(infos->size(), 1u);
  EXPECT_EQ(infos->at(0).id, "a");
  EXPECT_EQ(infos->at(0).news, "ForLauncher/news.json");
  EXPECT_EQ(paths_requested(), (std::vector<std::string>{"/o/a/main/ForLauncher/pack.json"}));
}

// ForLauncher/pack.json gets a 404 and launcher/pack.json answers, so the two requests appear in
// that order.
TEST_F(CatalogNetwork, RepositoryWithOnlyLauncherPackJson) {
  net.serve(kRaw + "o/b/main/launcher/pack.json", pack_json(pack_info("b")));
  auto infos = fetch(source("o/b"));
  ASSERT_TRUE(infos) << infos.error().text();
  EXPECT_EQ(infos->at(0).id, "b");
  EXPECT_EQ(paths_requested(),
            (std::vector<std::string>{"/o/b/main/ForLauncher/pack.json", "/o/b/main/launcher/pack.json"}));
  // Looked up from the other conventional path, the order turns round.
  auto again = fetch(source("o/b", "launcher/pack.json"));
  ASSERT_TRUE(again);
  EXPECT_EQ(paths_requested(), (std::vector<std::string>{"/o/b/main/launcher/pack.json"}));
}

// Both pack.json paths get a 404 before launcher-index.json answers, which makes three requests.
// Each pack from the index takes the index file itself as its news source.
TEST_F(CatalogNetwork, RepositoryWithOnlyTheOlderIndex) {
  net.serve(kRaw + "o/c/main/launcher-index.json", legacy_index());
  auto infos = fetch(source("o/c"));
  ASSERT_TRUE(infos) << infos.error().text();
  ASSERT_EQ(infos->size(), 2u);
  EXPECT_EQ(infos->at(0).id, "one");
  EXPECT_EQ(infos->at(1).server, (ServerRef{"Two", "two.vexacraft.example", 25570}));
  for (const auto& info : *infos) EXPECT_EQ(info.news, "launcher-index.json");
  EXPECT_EQ(paths_requested().size(), 3u);

  // With pack_id set, fetch_pack_info picks that one pack out of the index. An id the index lacks
  // gives pack_mismatch naming the repository and the id, not a not-found error.
  PackSourceRef wanted = source("o/c");
  wanted.pack_id = "two";
  auto two = fetch_pack_info(client, wanted, token);
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->version, "2");
  wanted.pack_id = "three";
  auto missing = fetch_pack_info(client, wanted, token);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::pack_mismatch);
  EXPECT_EQ(missing.error().title, "Сборка не найдена в репозитории");
  EXPECT_EQ(missing.error().message, "В репозитории o/c не найдена сборка «three».");
}

// All three default locations get a 404. The message names the last URL tried,
// launcher-index.json, rather than the first.
TEST_F(CatalogNetwork, MissingRepositoryGivesTheLastNotFound) {
  auto infos = fetch(source("o/none"));
  ASSERT_FALSE(infos);
  EXPECT_EQ(infos.error().title, "Файл не найден");
  EXPECT_NE(infos.error().message.find(kRaw + "o/none/main/launcher-index.json"), std::string::npos)
      << infos.error().message;
  EXPECT_EQ(paths_requested().size(), 3u);
  // fetch_source_descriptions returns the raw HTTP failure kind instead of the catalogue's
  // user-facing error.
  auto kind = fetch_source_descriptions(client, source("o/none"), token);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().kind, http::FailureKind::not_found);

  // Another path is tried alone.
  auto other = fetch(source("o/none", "packs/main/pack.json"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().title, "Файл не найден");
  EXPECT_EQ(paths_requested(), (std::vector<std::string>{"/o/none/main/packs/main/pack.json"}));
}

// A pack.json that is found but invalid ends the lookup: only one request is made, and the
// launcher/ and index fallbacks are not tried.
TEST_F(CatalogNetwork, MalformedFiles) {
  net.serve(kRaw + "o/d/main/ForLauncher/pack.json", "{}");
  auto empty = fetch(source("o/d"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, ErrorCode::manifest_invalid);
  EXPECT_EQ(empty.error().title, "Ошибка описания сборки");
  EXPECT_EQ(empty.error().message, "Файл " + kRaw +
                                       "o/d/main/ForLauncher/pack.json не соответствует формату pack.json. Причина: "
                                       "нет обязательного поля «schemaVersion».");
  EXPECT_EQ(paths_requested().size(), 1u);

  // Index errors name the failing member by its array index, as in modpacks[0].name, and carry no
  // file sentence.
  net.serve(kRaw + "o/e/main/launcher-index.json", R"({"modpacks":[{"id":"x"}]})");
  auto index = fetch(source("o/e"));
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().title, "Ошибка индекса сборки");
  EXPECT_EQ(index.error().message, "нет обязательного поля «modpacks[0].name»");

  // A schemaVersion the reader does not support is reported on its own, apart from the format
  // errors.
  auto v2 = pack_info("f");
  v2.schema_version = 2;
  net.serve(kRaw + "o/f/main/ForLauncher/pack.json", pack_json(v2));
  auto version = fetch(source("o/f"));
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().title, "Неподдерживаемая версия описания сборки");
  EXPECT_EQ(version.error().message, "schemaVersion=2");

  // A pack.json that holds the older index is read as one.
  net.serve(kRaw + "o/g/main/ForLauncher/pack.json", legacy_index());
  auto legacy = fetch(source("o/g"));
  ASSERT_TRUE(legacy) << legacy.error().text();
  EXPECT_EQ(legacy->size(), 2u);
}

// A pack.json that is neither format keeps its one sentence and adds why, as read as a
// pack.json: the member in «» or the line and column an editor shows (Cyrillic letters
// counted once: in bytes the token after the name would end at column 41, not 28).
TEST_F(CatalogNetwork, ABrokenPackJsonSaysWhyAndWhere) {
  // Serializes a valid description after one change, so each case below breaks exactly one thing
  // and the reason can be pinned down.
  const auto with = [](const std::function<void(ordered_json&)>& change) {
    auto j = to_json(pack_info("a"));
    change(j);
    return j.dump();
  };
  struct Case {
    const char* what;
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"no manifestUrl", with([](ordered_json& j) { j.erase("manifestUrl"); }), "нет обязательного поля «manifestUrl»"},
      {"loader of a wrong type", with([](ordered_json& j) { j["loader"] = "fabric"; }),
       "поле «loader»: ожидается объект (описание загрузчика), а не строка «fabric»"},
      {"loader of a wrong length", with([](ordered_json& j) {
         // Three values against an allowed maximum of two for a Fabric loader array.
         j["loader"] = {"fabric", "0.15.0", "extra"};
       }),
       "поле «loader»: значений в массиве (загрузчик Fabric): 3, а допустимо не больше 2"},
      {"port out of range", with([](ordered_json& j) {
         // 70000 lies above the 0 to 65535 range that the message states.
         j["server"] = {{"name", "S"}, {"host", "s.example"}, {"port", 70000}};
       }),
       "поле «server.port»: целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {"syntax after Cyrillic", "{\"schemaVersion\":1,\n\"name\":\"Северные земли\" \"id\":\"a\"}",
       "строка 2, столбец 28: неожиданная строка, ожидалась запятая или «}»"},
  };
  // Every case serves its body at the same URL, and serve replaces the previous body, so each
  // fetch sees only the current case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net.serve(kRaw + "o/broken/main/ForLauncher/pack.json", c.body);
    auto r = fetch(source("o/broken"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(r.error().title, "Ошибка описания сборки");
    EXPECT_EQ(r.error().message, "Файл " + kRaw +
                                     "o/broken/main/ForLauncher/pack.json не соответствует формату pack.json. "
                                     "Причина: " +
                                     c.reason + ".");
    // These format errors carry no hint; only the reason sentence explains them.
    EXPECT_FALSE(r.error().hint);
  }
}

// A 500 is not treated like a 404: the lookup stops after the first request and reports
// github_unavailable.
TEST_F(CatalogNetwork, OtherFailuresEndTheLookupAtOnce) {
  net.script(kRaw + "o/h/main/ForLauncher/pack.json", {vexa::test::Answer::status_only(500)});
  auto infos = fetch(source("o/h"));
  ASSERT_FALSE(infos);
  EXPECT_EQ(infos.error().code, ErrorCode::github_unavailable);
  EXPECT_EQ(infos.error().title, "Ошибка сервера");
  EXPECT_EQ(paths_requested().size(), 1u);
  auto kind = fetch_source_descriptions(client, source("o/h"), token);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().kind, http::FailureKind::server_error);

  // 8 * 1024 * 1024 + 1 = 8388609 bytes, one byte over 8 MiB. That is too large for a description,
  // and the lookup again stops after one request.
  net.serve(kRaw + "o/i/main/ForLauncher/pack.json", std::string(8 * 1024 * 1024 + 1, ' '));
  auto big = fetch(source("o/i"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().title, "Слишком большой ответ");
  EXPECT_EQ(paths_requested().size(), 1u);
}

// For an official entry the repository and branch are checked before any request. A "?" in the
// repository and "../" in the branch are each refused while the request list stays empty.
TEST_F(CatalogNetwork, OfficialEntryWithBadRepositoryIsNeverFetched) {
  PackSourceRef s = source("o/a?x=");
  s.official = true;
  auto infos = fetch(s);
  ASSERT_FALSE(infos);
  EXPECT_EQ(infos.error().title, "Некорректный репозиторий");
  EXPECT_TRUE(net.requests().empty());
  s.repo = "o/a";
  s.branch = "../x";
  EXPECT_EQ(fetch(s).error().title, "Некорректная ветка");
  EXPECT_TRUE(net.requests().empty());
}

// A minimal manifest with one file. packId is a parameter so that a manifest belonging to another
// pack can be served at the same URL.
ordered_json manifest_doc(const std::string& pack_id) {
  return {{"schemaVersion", 1},
          {"packId", pack_id},
          {"version", "1.0"},
          {"minecraft", "1.20.1"},
          {"loader", to_json(pack_info(pack_id).loader)},
          {"files", ordered_json::array({{{"path", "mods/a.jar"},
                                          {"size", 3},
                                          {"sha256", std::string(64, '0')},
                                          {"url", "https://cdn.modrinth.com/data/a.jar"}}})}};
}

// The manifest URL comes from the pack.json description, and the manifest's packId must equal the
// description's id. A mismatch, unparsable JSON and a 404 each fail with their own error.
TEST_F(CatalogNetwork, VerifiedManifest) {
  net.serve(kRaw + "o/a/main/ForLauncher/pack.json", pack_json(pack_info("a")));
  net.serve(kManifestUrl, manifest_doc("a").dump());
  auto verified = fetch_verified_manifest(client, source("o/a"), token);
  ASSERT_TRUE(verified) << verified.error().text();
  EXPECT_EQ(verified->info.id, "a");
  ASSERT_EQ(verified->manifest.files.size(), 1u);
  EXPECT_EQ(verified->manifest.files[0].path, "mods/a.jar");

  net.serve(kManifestUrl, manifest_doc("b").dump());
  auto other = fetch_verified_manifest(client, source("o/a"), token);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ErrorCode::pack_mismatch);
  EXPECT_EQ(other.error().message, "Манифест относится к сборке «b», а ожидалась «a».");

  net.serve(kManifestUrl, "{");
  auto broken = fetch_verified_manifest(client, source("o/a"), token);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().title, "Некорректный JSON манифеста");

  net.remove(kManifestUrl);
  auto missing = fetch_verified_manifest(client, source("o/a"), token);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().title, "Файл не найден");
}

// Pads with spaces, which keep the JSON valid, to exactly one byte past kMaxManifestBytes, so the
// size limit is the only possible cause of the refusal.
TEST_F(CatalogNetwork, ManifestOver64MiBIsRefused) {
  net.serve(kRaw + "o/a/main/ForLauncher/pack.json", pack_json(pack_info("a")));
  std::string body = manifest_doc("a").dump();
  body.append(kMaxManifestBytes + 1 - body.size(), ' ');
  net.serve(kManifestUrl, body);
  auto verified = fetch_verified_manifest(client, source("o/a"), token);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().title, "Слишком большой ответ");
}

// data holds the launcher's cache, and instance stands for the game instance folder. url is the
// repository's servers.dat at the repository root on branch main.
class PackServer : public CatalogNetwork {
 protected:
  vexa::test::TempDir data;
  vexa::test::TempDir instance;
  const std::string url = kRaw + "o/a/main/servers.dat";

  // Builds a valid description whose declared server and id can be varied while everything else
  // stays fixed.
  PackInfoJson description(std::optional<ServerRef> server = std::nullopt, std::string id = "a") {
    PackInfoJson info = pack_info(id);
    info.server = std::move(server);
    return info;
  }
  std::optional<ServerRef> resolve(const PackInfoJson& info) {
    return resolve_pack_server(client, data.path(), source("o/a"), instance.path(), info, token);
  }
};

// Preference from lowest to highest: the preset for the pack id, then the server declared in the
// description, then the repository's servers.dat, then the instance's own servers.dat.
TEST_F(PackServer, SourcesInOrderOfPreference) {
  const ServerRef declared{"Declared", "declared.vexacraft.example", std::nullopt};
  const ServerRef repo{"Repo", "repo.vexacraft.example", 25566};
  const ServerRef own{"Own", "own.vexacraft.example", std::nullopt};

  // Nothing anywhere: the preset of the pack id, else none.
  EXPECT_EQ(resolve(description(std::nullopt, "survival")), server_preset_for_pack("survival"));
  EXPECT_EQ(resolve(description()), std::nullopt);
  // A foreign declared server is dropped in favour of the preset.
  EXPECT_EQ(resolve(description(ServerRef{"X", "localhost", 25565}, "survival")), server_preset_for_pack("survival"));
  EXPECT_EQ(resolve(description(declared)), declared);

  // The repository's list wins over the description and is cached.
  net.serve(url, test::one_server("Repo", "repo.vexacraft.example:25566"));
  EXPECT_EQ(resolve(description(declared)), repo);
  const auto cache = servers_cache_file(data.path(), url);
  EXPECT_EQ(cache, data.path() / "cache" / "servers" / (hash::sha256_hex(url) + ".dat"));
  EXPECT_EQ(vexa::test::read_file(cache), test::one_server("Repo", "repo.vexacraft.example:25566"));

  // The instance's own list wins over everything.
  vexa::test::write_file(instance / "servers.dat", test::one_server("Own", "own.vexacraft.example"));
  EXPECT_EQ(resolve(description(declared)), own);
}

// The first resolve fills the cache. After that, both a 404 and a stopped network fall back to the
// cached entry.
TEST_F(PackServer, CacheServesWhenTheRepositoryCannotBeReached) {
  net.serve(url, test::one_server("Repo", "repo.vexacraft.example"));
  ASSERT_TRUE(resolve(description()));
  net.remove(url);  // now 404
  EXPECT_EQ(resolve(description()), (ServerRef{"Repo", "repo.vexacraft.example", std::nullopt}));
  net.stop();
  EXPECT_EQ(resolve(description()), (ServerRef{"Repo", "repo.vexacraft.example", std::nullopt}));
}

// The second list's only server is on mc.example.com. Here the declared server wins, and the cache
// still holds the earlier bytes, so that list was neither used nor stored.
TEST_F(PackServer, ListWithoutCommunityServerNeitherReadsNorWritesTheCache) {
  net.serve(url, test::one_server("Repo", "repo.vexacraft.example"));
  ASSERT_TRUE(resolve(description()));
  net.serve(url, test::one_server("Foreign", "mc.example.com"));
  const ServerRef declared{"Declared", "declared.vexacraft.example", std::nullopt};
  EXPECT_EQ(resolve(description(declared)), declared);
  EXPECT_EQ(vexa::test::read_file(servers_cache_file(data.path(), url)),
            test::one_server("Repo", "repo.vexacraft.example"));
}

}  // namespace
}  // namespace vexa::catalog
