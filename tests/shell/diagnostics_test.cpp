// The diagnostics report through the real test host, on a data folder with settings,
// two profiles, an installed pack and the machine's Java, saved through a scripted save
// dialog. The player's home folder, user name and a planted token stay out of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/offline_catalog.h"
#include "paths/paths.h"
#include "shell/host_calls.h"
#include "support/env_var.h"
#include "support/files.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::test::EnvVar;
using vexa::test::invoke;
using vexa::test::TestHost;

const std::string kUser = "vexatester";
const std::string kToken = "PLANTED-c2VjcmV0LXRva2Vu";
const std::string kUserKey = "vexatester_modpack__modpack";
const std::string kOfficialKey = "Drevik23_vexa_tfg__vexa_tfg";

vexa::catalog::CatalogCacheEntry cached(const std::string& key, const std::string& repo, const std::string& id,
                                        bool official) {
  vexa::catalog::CatalogCacheEntry e;
  e.view.key = key;
  e.view.id = id;
  e.view.source = {repo, "main", official};
  e.view.name = "Сборка " + id;
  e.view.version = "2.0";
  e.view.minecraft = "1.20.1";
  e.view.loader = vexa::catalog::Loader::of(vexa::catalog::LoaderKind::fabric, "0.15.0");
  e.view.recommended_memory_mb = 4096;
  e.source_ref = {repo, "main", "ForLauncher/pack.json", official, id, std::nullopt};
  e.manifest_url = "https://github.com/" + repo + "/releases/download/v2/manifest.json";
  return e;
}

std::vector<std::string> member_names(const nlohmann::ordered_json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

TEST(DiagnosticsExport, SavesEverySectionWithoutTheHomeFolderUserNameOrTokens) {
  vexa::test::TempDir root;
  const fs::path home = root / kUser;
  fs::create_directories(home / "Desktop");
  // The host masks what its environment names: this home folder and this user.
  EnvVar home_var("HOME", home.c_str());
  EnvVar user_var("USER", kUser.c_str());
  EnvVar username_var("USERNAME", nullptr);
  EnvVar profile_var("USERPROFILE", nullptr);
  const fs::path saved = home / "Desktop" / "vexalauncher-diagnostics.json";
  TestHost host({"--dialog-answer", (home / ("token=" + kToken)).string(), "--dialog-answer", saved.string(),
                 "--dialog-answer", ""});

  const fs::path install_dir = home / "Games" / "VexaLauncher";
  const json patch = {
      {"installDir", install_dir.string()},
      {"catalogUrl", "https://raw.githubusercontent.com/" + kUser + "/catalog/main/catalog.json?token=" + kToken},
      {"customRepos", {{{"repo", kUser + "/modpack"}, {"branch", "main"}, {"path", "ForLauncher/pack.json"}}}},
      {"javaPath", (home / "jdk" / "bin" / "java").string()},
      {"extraJvmArgs", "-XX:+UseG1GC -Dvexa.session.token=" + kToken},
      {"packOverrides", {{kUserKey, {{"memoryMb", 4096}, {"extraJvmArgs", "-Daccess_token=" + kToken}}}}},
  };
  ASSERT_TRUE(invoke(host, "settings_update", {{"patch", patch}})["ok"].get<bool>());
  ASSERT_TRUE(invoke(host, "profiles_create", {{"name", "Steve"}})["ok"].get<bool>());
  ASSERT_TRUE(invoke(host, "profiles_create", {{"name", "Alex"}})["ok"].get<bool>());
  // The host logs the chosen folder: a log line with the home folder and the token.
  ASSERT_TRUE(invoke(host, "dialog_pick_directory")["ok"].get<bool>());

  // An installed pack of the player's own repository and an official one, known from
  // the catalogue cache: the host reaches no network, so the catalogue loads offline.
  vexa::test::write_file(install_dir / "instances" / kUserKey / ".vexalauncher" / "state.json",
                         R"({"schemaVersion":1,"version":"1.0"})");
  ASSERT_TRUE(vexa::catalog::write_catalog_cache(host.data() / "VexaLauncher", "2026-03-01T10:00:00.000Z",
                                                 {cached(kOfficialKey, "Drevik23/vexa_tfg", "vexa_tfg", true),
                                                  cached(kUserKey, kUser + "/modpack", "modpack", false)}));
  auto catalog = invoke(host, "catalog_load");
  ASSERT_TRUE(catalog["ok"].get<bool>()) << catalog.dump();
  ASSERT_TRUE(catalog["value"]["fromCache"].get<bool>());

  // What an export killed while writing leaves in the chosen folder goes with the next
  // export there; another program's file of the same shape is not the launcher's.
  const long ended = vexa::test::ended_process_id();
  const fs::path stale = vexa::test::temp_file_of(saved, ended);
  const fs::path foreign = vexa::test::temp_file_of(home / "Desktop" / "notes.json", ended);
  vexa::test::write_file(stale, "{\"environment\": {");
  vexa::test::write_file(foreign, "the player's");

  EXPECT_EQ(invoke(host, "diagnostics_export"), (json{{"ok", true}, {"value", saved.string()}}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(vexa::test::read_file(foreign), "the player's");
  fs::remove(foreign);
  std::string text = vexa::test::read_file(saved);
  const auto report = nlohmann::ordered_json::parse(text);
  // Pretty-printed with two blanks, every object's members in byte order, no line break
  // at the end: exactly how a sorted JSON value prints.
  EXPECT_EQ(json::parse(text).dump(2), text);
  EXPECT_EQ(member_names(report), (std::vector<std::string>{"environment", "generatedAt", "javaInstallations", "logs",
                                                            "note", "packs", "product", "profilesCount", "settings"}));
  EXPECT_EQ(member_names(report["environment"]),
            (std::vector<std::string>{"arch", "launcherVersion", "os", "runtime", "totalMemoryMb"}));
  EXPECT_EQ(report["environment"]["os"], "linux");
  EXPECT_EQ(report["product"], "VexaLauncher");
  EXPECT_EQ(report["profilesCount"], 2);

  const auto java = vexa::test::find_on_path("java");
  ASSERT_TRUE(java);
  bool machine_java = false;
  for (const auto& found : report["javaInstallations"])
    machine_java = machine_java || fs::canonical(found["path"].get<std::string>()) == fs::canonical(*java);
  EXPECT_TRUE(machine_java) << report["javaInstallations"].dump();

  const auto& packs = report["packs"];
  ASSERT_EQ(packs.size(), 2u) << packs.dump();
  EXPECT_EQ(packs[0]["key"], kOfficialKey);
  EXPECT_EQ(packs[0]["status"], "not-installed");
  EXPECT_EQ(packs[1]["key"], "<user>_modpack__modpack");
  EXPECT_EQ(packs[1]["source"]["repo"], "<user>/modpack");
  EXPECT_EQ(packs[1]["installedVersion"], "1.0");
  EXPECT_EQ(packs[1]["remoteVersion"], "2.0");
  EXPECT_EQ(packs[1]["status"], "ready");
  EXPECT_EQ(packs[1]["loader"], (json{{"type", "fabric"}, {"version", "0.15.0"}}));

  const auto& settings = report["settings"];
  EXPECT_EQ(settings["installDir"], "~/Games/VexaLauncher");
  EXPECT_EQ(settings["javaPath"], "~/jdk/bin/java");
  EXPECT_EQ(settings["extraJvmArgs"], "-XX:+UseG1GC -Dvexa.session.token=<скрыто>");
  EXPECT_EQ(settings["packOverrides"],
            (json{{"<user>_modpack__modpack",
                   {{"extraJvmArgs", "-Daccess_token=<скрыто>"}, {"javaPath", nullptr}, {"memoryMb", 4096}}}}));
  bool planted_line = false;
  for (const auto& entry : report["logs"])
    planted_line = planted_line || entry["message"].get<std::string>().ends_with("выбрано ~/token=<скрыто>");
  EXPECT_TRUE(planted_line) << report["logs"].dump();

  for (const std::string& hidden : {home.string(), kUser, kToken})
    EXPECT_EQ(vexa::paths::ascii_lower(text).find(vexa::paths::ascii_lower(hidden)), std::string::npos) << hidden;

  // Cancelled: null, and nothing new on disk.
  const auto before = fs::last_write_time(saved);
  EXPECT_EQ(invoke(host, "diagnostics_export"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "Desktop"), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::last_write_time(saved), before);
}

}  // namespace
