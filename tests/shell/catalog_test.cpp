// The catalogue commands through the real test host, whose outside requests go to the
// fake network (GitHub's real host names, a test authority).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/catalog_fixture.h"
#include "shell/host_calls.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::catalog::test::pack_json;
using vexa::test::FakeNetwork;
using vexa::test::invoke;
using vexa::test::TestHost;

// Every served address is built on this prefix as owner/repo/branch/path, for example kRaw +
// "me/mine/dev/ForLauncher/pack.json" for a repository added on branch dev.
const std::string kRaw = "https://raw.githubusercontent.com/";
// What a fresh settings file names: the official catalogue and one repository of its own.
const std::string kCatalogUrl = kRaw + "Drevik23/Vexa_Launcher/main/catalog/catalog.json";
// The explicit length of 8 keeps exactly the PNG signature bytes; "cover-bytes" after them is
// arbitrary content, so the cover only has to start like a PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "cover-bytes";

// The catalogue fixture's description under the name the page shows.
vexa::catalog::PackInfoJson described(const std::string& id, const std::string& name, const std::string& version) {
  // Starts from the fixture's description for this id and version and replaces only the name, so
  // the version given here is what the catalogue compares with the installed one.
  auto info = vexa::catalog::test::pack_info(id, version);
  info.name = name;
  return info;
}

// Reads the settings the host saved; json::parse throws if the file is missing or malformed, which
// fails the calling test.
json settings_file(const TestHost& host) {
  std::ifstream in(host.data() / "VexaLauncher" / "settings.json");
  return json::parse(in);
}

// Records `version` as installed for the instance folder `key`; the catalogue compares it with the
// served pack's version to choose the status.
void install(const TestHost& host, const std::string& key, const std::string& version) {
  vexa::test::write_file(host.data() / "VexaLauncher" / "gamedata" / "instances" / key / ".vexalauncher" / "state.json",
                         R"({"schemaVersion":1,"version":")" + version + "\"}");
}

// `net` is declared before `host`, so it is already constructed when network_args(net) gives the
// host its routes and authority.
class CatalogCommands : public ::testing::Test {
 protected:
  FakeNetwork net;
  TestHost host{vexa::test::network_args(net)};
};

// Checks one live load (statuses, cover, branch, per-repository errors, cache written), then the
// same load with the network stopped, which must be answered from that cache.
TEST_F(CatalogCommands, LoadsOfficialAndAddedPacksThenAnswersFromTheCacheOffline) {
  net.serve(kCatalogUrl, R"({"schemaVersion":1,"packs":[{"repo":"Drevik23/official"},{"repo":"Drevik23/broken"}]})");
  auto official = described("official", "Официальная", "1.0");
  official.cover = "ForLauncher/cover.png";
  net.serve(kRaw + "Drevik23/official/main/ForLauncher/pack.json", pack_json(official));
  net.serve(kRaw + "Drevik23/official/main/ForLauncher/cover.png", kPng);
  // Truncated JSON, so this repository ends up in "errors" and not in "packs".
  net.serve(kRaw + "Drevik23/broken/main/ForLauncher/pack.json", R"({"schemaVersion":1,"id":)");
  // Not listed in the catalogue; it is served because the fresh settings file names it as its own
  // repository.
  net.serve(kRaw + "Drevik23/vexa_tfg/main/ForLauncher/pack.json", pack_json(described("vexa_tfg", "TFG", "2.0")));
  net.serve(kRaw + "me/mine/dev/ForLauncher/pack.json", pack_json(described("mine", "Моя", "1.0.0")));

  // The branch comes from the /tree/ part of the link, which is why mine's pack.json is served
  // under dev.
  auto added = invoke(host, "catalog_add_repo", {{"repoInput", "https://github.com/me/mine/tree/dev"}});
  ASSERT_TRUE(added["ok"].get<bool>()) << added.dump();
  // Instance keys take the form owner_repo__id.
  install(host, "Drevik23_official__official", "1.0");
  install(host, "me_mine__mine", "1.0");

  auto live = invoke(host, "catalog_load");
  ASSERT_TRUE(live["ok"].get<bool>()) << live.dump();
  const json& v = live["value"];
  EXPECT_FALSE(v["fromCache"].get<bool>());
  EXPECT_TRUE(v["catalogError"].is_null());
  struct Want {
    std::string key;
    std::string status;
    bool official;
  };
  // Order: the catalogue's packs, then the custom repositories in settings order. Official has 1.0
  // installed and 1.0 served, so it is ready. Nothing is installed for vexa_tfg. Mine has "1.0"
  // installed against "1.0.0" served, which counts as an update.
  const std::vector<Want> want = {
      {"Drevik23_official__official", "ready", true},
      {"Drevik23_vexa_tfg__vexa_tfg", "not-installed", false},
      {"me_mine__mine", "update-available", false},
  };
  ASSERT_EQ(v["packs"].size(), want.size()) << v.dump();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const json& p = v["packs"][i];
    EXPECT_EQ(p["key"], want[i].key);
    EXPECT_EQ(p["status"], want[i].status) << want[i].key;
    EXPECT_EQ(p["source"]["official"], want[i].official) << want[i].key;
  }
  EXPECT_TRUE(v["packs"][0]["coverDataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGg"));
  // vexa_tfg's description sets no cover, so nothing is fetched and the field is null.
  EXPECT_TRUE(v["packs"][1]["coverDataUrl"].is_null());
  EXPECT_EQ(v["packs"][2]["source"]["branch"], "dev");
  EXPECT_EQ(v["packs"][2]["installedVersion"], "1.0");
  // Only the malformed pack.json is reported; the error message carries the prefix, and the
  // repository is named as listed.
  ASSERT_EQ(v["errors"].size(), 1u);
  EXPECT_EQ(v["errors"][0]["repo"], "Drevik23/broken");
  EXPECT_TRUE(v["errors"][0]["message"].get<std::string>().starts_with("Ошибка описания сборки: "));
  // The live load writes this cache, and the offline load below reads it.
  EXPECT_TRUE(fs::exists(host.data() / "VexaLauncher" / "cache" / "catalog-cache.json"));

  // From here on, every outside request of the host fails.
  net.stop();
  auto offline = invoke(host, "catalog_load");
  ASSERT_TRUE(offline["ok"].get<bool>()) << offline.dump();
  const json& o = offline["value"];
  EXPECT_TRUE(o["fromCache"].get<bool>());
  // The failure of the catalogue fetch is reported as text, while the packs still come from the
  // cache.
  EXPECT_TRUE(o["catalogError"].is_string());
  // The same timestamp shows that the cached result is returned rather than a new load.
  EXPECT_EQ(o["loadedAt"], v["loadedAt"]);
  ASSERT_EQ(o["packs"].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(o["packs"][i]["key"], want[i].key);
    // Covers come from the cache too, since they can no longer be fetched.
    EXPECT_EQ(o["packs"][i]["coverDataUrl"], v["packs"][i]["coverDataUrl"]);
  }
  // Offline an installed pack is playable whatever version it has.
  EXPECT_EQ(o["packs"][2]["status"], "ready");
}

// The same key is put into the catalogue, into a valid pack.json and into a pack.json that holds
// nothing else. Only the last one fails, and the host keeps answering.
TEST_F(CatalogCommands, KeysThatLookLikeTheReadersNotesAreOrdinaryKeys) {
  // A repository may serve such keys anywhere; they are read like any unknown key.
  const std::string note = R"("\u0000repeated-keys")";
  net.serve(kCatalogUrl, "{" + note + R"(:1,"schemaVersion":1,"packs":[{"repo":"Drevik23/official"}]})");
  auto official = vexa::catalog::to_json(described("official", "Официальная", "1.0"));
  // Parsing the quoted literal gives the key itself, so this object carries the same key that is
  // written raw into the other documents.
  official[json::parse(note).get<std::string>()] = nlohmann::ordered_json::array({"id"});
  net.serve(kRaw + "Drevik23/official/main/ForLauncher/pack.json", official.dump());
  // Besides that key, this description has none of the members it needs, so it is the single error
  // below.
  net.serve(kRaw + "Drevik23/vexa_tfg/main/ForLauncher/pack.json", "{" + note + ":1}");

  auto load = invoke(host, "catalog_load");
  ASSERT_TRUE(load["ok"].get<bool>()) << load.dump();
  const json& v = load["value"];
  EXPECT_TRUE(v["catalogError"].is_null()) << v.dump();
  ASSERT_EQ(v["packs"].size(), 1u) << v.dump();
  EXPECT_EQ(v["packs"][0]["key"], "Drevik23_official__official");
  ASSERT_EQ(v["errors"].size(), 1u) << v.dump();
  EXPECT_EQ(v["errors"][0]["repo"], "Drevik23/vexa_tfg");
  EXPECT_TRUE(v["errors"][0]["message"].get<std::string>().starts_with("Ошибка описания сборки: ")) << v.dump();
  EXPECT_TRUE(invoke(host, "app_info")["ok"].get<bool>());
}

// News from every loaded pack is merged and sorted by date, newest first. Each item carries the
// key and name of its pack. A pack whose news file is malformed goes to "errors".
TEST_F(CatalogCommands, NewsOfEveryPackNewestFirstWithTheFailuresApart) {
  net.serve(
      kCatalogUrl,
      R"({"schemaVersion":1,"packs":[{"repo":"Drevik23/alpha"},{"repo":"Drevik23/beta"},{"repo":"Drevik23/gamma"}]})");
  auto beta = described("beta", "Бета", "1.0");
  // A news path of its own; alpha and gamma are served at ForLauncher/news.json.
  beta.news = "launcher/news.json";
  net.serve(kRaw + "Drevik23/alpha/main/ForLauncher/pack.json", pack_json(described("alpha", "Альфа", "1.0")));
  net.serve(kRaw + "Drevik23/beta/main/ForLauncher/pack.json", pack_json(beta));
  net.serve(kRaw + "Drevik23/gamma/main/ForLauncher/pack.json", pack_json(described("gamma", "Гамма", "1.0")));
  net.serve(kRaw + "Drevik23/alpha/main/ForLauncher/news.json",
            R"({"schemaVersion":1,"items":[{"id":"a1","date":"2024-03-05","title":"Обновление","body":"Текст",)"
            R"("packVersion":"1.0"},{"id":"a2","date":"2023-01-01","title":"Старт"}]})");
  net.serve(kRaw + "Drevik23/beta/main/launcher/news.json",
            R"({"schemaVersion":1,"items":[{"id":"b1","date":"2024-12-01","title":"Зима"}]})");
  const std::string broken = kRaw + "Drevik23/gamma/main/ForLauncher/news.json";
  // "items" is a number, not a list, so this is reported as a format error that names the address.
  net.serve(broken, R"({"schemaVersion":1,"items":5})");

  // news_load works on the packs of the preceding load, so the catalogue is loaded first.
  ASSERT_TRUE(invoke(host, "catalog_load")["ok"].get<bool>());
  auto news = invoke(host, "news_load");
  ASSERT_TRUE(news["ok"].get<bool>()) << news.dump();
  // Item ids are prefixed with "packKey:". A missing body becomes "" and a missing packVersion
  // becomes null. Items from different packs are interleaved by date.
  const json want_items = json::parse(R"([
    {"id":"Drevik23_beta__beta:b1","date":"2024-12-01","title":"Зима","body":"","packVersion":null,
     "packKey":"Drevik23_beta__beta","packName":"Бета"},
    {"id":"Drevik23_alpha__alpha:a1","date":"2024-03-05","title":"Обновление","body":"Текст","packVersion":"1.0",
     "packKey":"Drevik23_alpha__alpha","packName":"Альфа"},
    {"id":"Drevik23_alpha__alpha:a2","date":"2023-01-01","title":"Старт","body":"","packVersion":null,
     "packKey":"Drevik23_alpha__alpha","packName":"Альфа"}])");
  EXPECT_EQ(news["value"]["items"], want_items);
  EXPECT_EQ(news["value"]["errors"],
            (json::array({{{"repo", "Drevik23/gamma"}, {"message", "Ошибка формата новостей: " + broken}}})));

  // Called from another window, the command is refused with code "unknown".
  auto refused = invoke(host, "news_load", json::object(), "other");
  EXPECT_EQ(refused["error"]["code"], "unknown");
}

// Trims the input, drops ".git", a trailing slash and the query, and keeps the letter case of
// owner and repository. The branch is taken from /tree/, unless an explicit branch (also trimmed)
// overrides it; null falls back to main.
TEST_F(CatalogCommands, AddRepoStoresEachInputFormNormalised) {
  struct Case {
    json args;
    std::string repo;
    std::string branch;
  };
  const std::vector<Case> cases = {
      {{{"repoInput", " owner/repo "}}, "owner/repo", "main"},
      {{{"repoInput", "owner/repo.git"}, {"branch", nullptr}}, "owner/repo", "main"},
      {{{"repoInput", "https://github.com/owner/repo"}}, "owner/repo", "main"},
      {{{"repoInput", "HTTPS://GitHub.com/Owner/Repo.git/?tab=readme"}}, "Owner/Repo", "main"},
      {{{"repoInput", "https://github.com/owner/repo/tree/feature/x"}}, "owner/repo", "feature/x"},
      {{{"repoInput", "https://github.com/owner/repo/tree/feature/x"}, {"branch", " release "}},
       "owner/repo",
       "release"},
      {{{"repoInput", "owner/repo"}, {"branch", "dev"}}, "owner/repo", "dev"},
  };
  // Every case names owner/repo in some letter case, so each add replaces the previous entry
  // instead of appending one.
  for (const auto& c : cases) {
    auto r = invoke(host, "catalog_add_repo", c.args);
    ASSERT_TRUE(r["ok"].get<bool>()) << c.args.dump() << r.dump();
    // One entry per repository (any letter case), the latest at the end.
    const json expected = {{"repo", c.repo}, {"branch", c.branch}, {"path", "ForLauncher/pack.json"}};
    const json stored = settings_file(host)["customRepos"];
    // Two entries: the settings file's own repository and the one just added.
    ASSERT_EQ(stored.size(), 2u) << stored.dump();
    EXPECT_EQ(stored[0]["repo"], "Drevik23/vexa_tfg");
    EXPECT_EQ(stored[1], expected) << c.args.dump();
    // The reply carries the same list that was saved.
    EXPECT_EQ(r["value"]["customRepos"], stored);
  }

  const std::string title = "Некорректный адрес репозитория";
  struct Bad {
    json args;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {{{"repoInput", "owner"}}, "Укажите репозиторий в виде owner/repo или ссылку https://github.com/owner/repo"},
      {{{"repoInput", "owner/repo/extra"}},
       "Укажите репозиторий в виде owner/repo или ссылку https://github.com/owner/repo"},
      {{{"repoInput", "http://github.com/owner/repo"}}, "Поддерживаются только репозитории на https://github.com"},
      {{{"repoInput", "https://gitlab.com/owner/repo"}}, "Поддерживаются только репозитории на https://github.com"},
      {{{"repoInput", "owner/repo"}, {"branch", "a..b"}}, "Некорректное имя ветки"},
  };
  // Snapshot taken so the test can show that rejected inputs change nothing on disk.
  const auto before = settings_file(host);
  for (const auto& b : bad) {
    auto r = invoke(host, "catalog_add_repo", b.args);
    EXPECT_EQ(
        r, (json{{"ok", false}, {"error", {{"code", "manifest-invalid"}, {"title", title}, {"message", b.message}}}}))
        << b.args.dump();
  }
  EXPECT_EQ(settings_file(host), before);

  // Called directly because a missing required key is answered with 400, while invoke expects 200.
  auto missing = host.invoke(R"({"cmd":"catalog_add_repo","args":{}})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body,
            "invalid args `repoInput` for command `catalog_add_repo`: command catalog_add_repo missing required key "
            "repoInput");
}

// The repository name is compared ignoring letter case but without trimming. " me/mine" matches
// nothing, yet the call still succeeds.
TEST_F(CatalogCommands, RemoveRepoComparesLettersWithoutCase) {
  ASSERT_TRUE(invoke(host, "catalog_add_repo", {{"repoInput", "me/mine"}})["ok"].get<bool>());
  auto untouched = invoke(host, "catalog_remove_repo", {{"repo", " me/mine"}});
  ASSERT_TRUE(untouched["ok"].get<bool>());
  EXPECT_EQ(untouched["value"]["customRepos"].size(), 2u);
  auto removed = invoke(host, "catalog_remove_repo", {{"repo", "ME/MINE"}});
  ASSERT_TRUE(removed["ok"].get<bool>());
  EXPECT_EQ(settings_file(host)["customRepos"],
            (json::array({{{"repo", "Drevik23/vexa_tfg"}, {"branch", "main"}, {"path", "ForLauncher/pack.json"}}})));
  EXPECT_EQ(removed["value"]["customRepos"], settings_file(host)["customRepos"]);
}

}  // namespace
