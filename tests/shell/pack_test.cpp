// A pack as a player goes through it, through the real test host against the fake
// network: the catalogue, the pack's repository, Mojang's version files and a stand-in
// Java on the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive_fixture.h"
#include "java_manager/layout.h"
#include "shell/host_calls.h"
#include "support/files.h"
#include "support/mojang_fixture.h"
#include "support/pack_repo.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::test::EventStream;
using vexa::test::FakeNetwork;
using vexa::test::PackBuilder;
using vexa::test::PackRepo;
using vexa::test::read_file;
using vexa::test::TestHost;
using vexa::test::write_file;

// The catalogue address, served in SetUp with a single pack listed by its repository, o/p.
const std::string kCatalogUrl = "https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json";
// The pack's key, which the host's events spell as o_p__pack.
const std::string kKey = PackRepo::kKey;

// Version 1.0 has two mods and two managed config files; a default Loader means a plain game, and
// a test that needs a loader sets the fixture's loader before start().
PackBuilder version_one(const vexa::catalog::Loader& loader = {}) {
  PackBuilder pack("1.0");
  pack.manifest.loader = loader;
  pack.url_file("mods/core.jar", "core 1").url_file("mods/old.jar", "old");
  pack.url_file("config/a.toml", "a = 1", vexa::catalog::FileMode::managed, false);
  pack.url_file("config/b.toml", "b = 1", vexa::catalog::FileMode::managed, false);
  return pack;
}

// Collapses runs of the same stage into one entry, so check, check, verify, download, download
// gives check, verify, download; a stage that comes back after another one is listed again.
std::vector<std::string> stages_in_order(const std::vector<json>& progress) {
  std::vector<std::string> out;
  for (const auto& p : progress)
    if (out.empty() || out.back() != p["stage"]) out.push_back(p["stage"]);
  return out;
}

class PackHost : public ::testing::Test {
 protected:
  FakeNetwork net;
  // Holds the files that the dialog answers passed to start() point at.
  vexa::test::TempDir picked;
  std::vector<std::string> extra_args;
  // Stays null until start() runs.
  std::unique_ptr<TestHost> host;
  fs::path instance;
  fs::path java;  // the managed Java 17 the host finds: a stand-in script
  // Read by start() when version one is published.
  vexa::catalog::Loader loader;

  void SetUp() override {
    vexa::test::MojangFixture mojang(net);
    vexa::test::VanillaSpec spec;
    spec.assets = 3;
    mojang.add(spec);
    net.serve(kCatalogUrl, R"({"schemaVersion":1,"packs":[{"repo":"o/p"}]})");
  }

  // The test's own arguments, such as --dialog-answer, follow the network arguments.
  void start(std::vector<std::string> args = {}) {
    auto all = vexa::test::network_args(net);
    all.insert(all.end(), args.begin(), args.end());
    host = std::make_unique<TestHost>(all);
    const fs::path gamedata = host->data() / "VexaLauncher" / "gamedata";
    // The runtime folder name comes from the host platform and Java 17; the script answers a
    // version query on standard error, as java -version does.
    java = gamedata / "runtimes" / vexa::java::managed_runtime_name(vexa::platform::host_platform(), 17) / "bin/java";
    vexa::test::write_script(java, "echo 'openjdk version \"17.0.9\"' >&2");
    instance = gamedata / "instances" / kKey;
    // Published before catalog_load so that the catalogue step can see the pack's repository.
    PackRepo::publish(net, version_one(loader));
    auto loaded = value("catalog_load");
    ASSERT_EQ(loaded["packs"].size(), 1u) << loaded.dump();
    ASSERT_EQ(loaded["packs"][0]["key"], kKey);
  }

  // Gives the whole reply: "ok" with either "value" or "error".
  json invoke(const std::string& cmd, const json& args = json::object()) {
    return vexa::test::invoke(*host, cmd, args);
  }
  // A failed call is recorded as a test failure and its missing value returned.
  json value(const std::string& cmd, const json& args = json::object()) {
    auto reply = invoke(cmd, args);
    EXPECT_TRUE(reply["ok"].get<bool>()) << cmd << ": " << reply.dump();
    return reply["value"];
  }
  json error(const std::string& cmd, const json& args) {
    auto reply = invoke(cmd, args);
    EXPECT_FALSE(reply["ok"].get<bool>()) << cmd << ": " << reply.dump();
    return reply["error"];
  }
  // A null resolutions value means no decisions; an object maps each path to "keep" or "replace".
  json install(const json& resolutions = nullptr) {
    return invoke("pack_install", {{"packKey", kKey}, {"resolutions", resolutions}});
  }
  // The first line of the host's error stream that holds `text`.
  std::string error_line_with(const std::string& text) {
    // Gives up after 100 lines and returns an empty string, so a missing line shows up as a failed
    // comparison.
    for (int i = 0; i < 100; ++i)
      if (auto line = host->read_error_line(); line.find(text) != std::string::npos) return line;
    return {};
  }
};

TEST_F(PackHost, InstallEditUpdateWithTheDecisionsOfThePlayer) {
  start();
  // Opened before the install so that none of its events are missed.
  EventStream stream(*host);
  auto installed = install();
  ASSERT_TRUE(installed["ok"].get<bool>()) << installed.dump();
  EXPECT_EQ(installed["value"]["status"], "ready");
  EXPECT_EQ(installed["value"]["installedVersion"], "1.0");

  // Each stage in order, then the final state after every progress report.
  ASSERT_TRUE(
      stream.wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "ready"; }));
  const auto progress = stream.payloads("pack:progress");
  for (const auto& p : progress) {
    EXPECT_EQ(p["packKey"], kKey);
    EXPECT_EQ(p["operation"], "install");
  }
  const auto stages = stages_in_order(progress);
  // Only the first five stages are compared; later ones may follow.
  ASSERT_GE(stages.size(), 5u) << json(stages).dump();
  EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + 5),
            (std::vector<std::string>{"check", "verify", "download", "apply", "minecraft"}));
  std::vector<std::string> statuses;
  for (const auto& s : stream.payloads("pack:state")) statuses.push_back(s["status"]);
  // Exactly three status changes: checking, downloading, ready.
  EXPECT_EQ(statuses, (std::vector<std::string>{"checking", "downloading", "ready"}));
  std::vector<json> pack_events;
  // The pack's events alone: the start's update check may report at any moment.
  for (const auto& e : stream.events())
    if (e["event"].get<std::string>().starts_with("pack:")) pack_events.push_back(e);
  // The last pack event is the final ready state, with no conflicts and no warnings.
  EXPECT_EQ(pack_events.back(),
            json::parse(R"({"event":"pack:state","payload":{"packKey":"o_p__pack","status":"ready",)"
                        R"("installedVersion":"1.0","lastError":null,"conflicts":[],"warnings":[]}})"));

  // The player changes two of the pack's files, adds one of their own and deletes one.
  write_file(instance / "config/a.toml", "mine a");
  write_file(instance / "config/b.toml", "mine b");
  write_file(instance / "mods/mine.jar", "my own mod");
  // Deleting old.jar does not count as a conflict; the update below puts it back.
  fs::remove(instance / "mods/old.jar");
  // Version 2.0 changes core.jar and both config files; old.jar keeps the same content as in 1.0.
  PackBuilder v2("2.0");
  v2.url_file("mods/core.jar", "core 2").url_file("mods/old.jar", "old");
  v2.url_file("config/a.toml", "a = 2", vexa::catalog::FileMode::managed, false);
  v2.url_file("config/b.toml", "b = 2", vexa::catalog::FileMode::managed, false);
  PackRepo::publish(net, v2);

  // A check reports the conflicts without touching the player's files.
  auto checked = value("pack_check", {{"packKey", kKey}});
  EXPECT_EQ(checked["status"], "conflict");
  EXPECT_EQ(checked["version"], "2.0");
  EXPECT_EQ(checked["conflicts"], json::parse(R"([{"path":"config/a.toml","kind":"modified","canKeep":true},)"
                                              R"({"path":"config/b.toml","kind":"modified","canKeep":true}])"));
  EXPECT_EQ(read_file(instance / "config/a.toml"), "mine a");

  // Installing with no decisions is refused with the conflict error, which counts two files.
  EXPECT_EQ(install()["error"],
            json::parse(R"({"code":"conflict","title":"Требуется решение по изменённым файлам",)"
                        R"("message":"Обнаружены изменённые файлы (2). Выберите действие для каждого файла.",)"
                        R"("hint":"Отметьте «Заменить версией из сборки (с бэкапом)» или «Оставить мою версию»."})"));
  // Cleared so that the conflict state caused by the partial answer is seen fresh.
  stream.clear();
  // With one of the two files decided, the message counts one file, yet the state event below
  // still lists both conflicts.
  EXPECT_EQ(install({{"config/a.toml", "keep"}})["error"]["message"],
            "Обнаружены изменённые файлы (1). Выберите действие для каждого файла.");
  // The stream may trail the answer.
  EXPECT_TRUE(stream.wait_for(
      [](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "conflict"; }));
  EXPECT_EQ(stream.payloads("pack:state").back()["conflicts"].size(), 2u);
  EXPECT_EQ(read_file(instance / "config/b.toml"), "mine b");

  // An answer written as {"replace": null} is no answer: the player's file stays.
  EXPECT_EQ(install({{"config/a.toml", "keep"}, {"config/b.toml", json{{"replace", nullptr}}}})["error"]["message"],
            "Обнаружены изменённые файлы (1). Выберите действие для каждого файла.");
  EXPECT_EQ(read_file(instance / "config/b.toml"), "mine b");

  // With both files decided, the install goes through to 2.0.
  auto decided = install({{"config/a.toml", "keep"}, {"config/b.toml", "replace"}});
  ASSERT_TRUE(decided["ok"].get<bool>()) << decided.dump();
  EXPECT_EQ(decided["value"]["installedVersion"], "2.0");
  // keep leaves the player's text; replace writes the pack's; the player's own mod stays; the
  // deleted pack file is restored.
  EXPECT_EQ(read_file(instance / "config/a.toml"), "mine a");
  EXPECT_EQ(read_file(instance / "config/b.toml"), "b = 2");
  EXPECT_EQ(read_file(instance / "mods/mine.jar"), "my own mod");
  EXPECT_EQ(read_file(instance / "mods/old.jar"), "old");
  EXPECT_EQ(read_file(instance / "mods/core.jar"), "core 2");

  auto content = value("pack_list_content", {{"packKey", kKey}});
  // One backup, holding only the replaced file with the player's text in it.
  ASSERT_EQ(content["backups"].size(), 1u) << content.dump();
  EXPECT_EQ(content["backups"][0]["filesCount"], 1);
  const fs::path backup = instance / ".vexalauncher/backups" / content["backups"][0]["name"].get<std::string>();
  EXPECT_EQ(read_file(backup / "config/b.toml"), "mine b");
  std::vector<std::string> listed;
  for (const auto& a : content["addons"])
    listed.push_back(a["fileName"].get<std::string>() + ":" + a["source"].get<std::string>());
  // Add-ons come sorted by file name and marked by source: pack or user.
  EXPECT_EQ(listed, (std::vector<std::string>{"core.jar:pack", "mine.jar:user", "old.jar:pack"}));

  // The kept file is the player's now: the next check has nothing to ask.
  auto again = value("pack_check", {{"packKey", kKey}});
  EXPECT_EQ(again["status"], "ready");
  EXPECT_EQ(again["conflicts"], json::array());
}

TEST_F(PackHost, ACancelledDownloadIsResumedAndAnInstalledPackPlaysOffline) {
  start();
  ASSERT_TRUE(install()["ok"].get<bool>());

  PackBuilder v2("2.0");
  // 3 << 20 is 3 MiB, so the download takes long enough to be cancelled partway.
  const std::string big = vexa::test::random_bytes(3 << 20, 7);
  // The player edits nothing this time, so the update meets no conflict.
  v2.url_file("mods/core.jar", "core 2").url_file("mods/old.jar", "old").url_file("config/a.toml", "a = 1");
  v2.url_file("config/b.toml", "b = 1").url_file("mods/big.jar", big);
  PackRepo::publish(net, v2);
  const std::string big_url = vexa::test::kFilesUrl + "mods/big.jar";
  // Both answers carry the same ETag, so the second request can send If-Range and be answered as a
  // continuation.
  const vexa::http::HeaderList etag = {{"ETag", "\"big-2\""}};
  // The first answer trickles in (so progress reports show bytes) and then stops short.
  net.script(big_url, {vexa::test::Answer{.body = big,
                                          .headers = etag,
                                          .stall_after = 1 << 20,
                                          .piece_delay = std::chrono::milliseconds(40),
                                          .piece_size = 64 * 1024},
                       vexa::test::Answer{.body = big, .headers = etag}});
  // Regular files outside .vexalauncher with their contents, sorted, so the list can show that a
  // cancelled update leaves the player's files as they were.
  const auto player_files = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(instance))
      if (!e.path().string().contains(".vexalauncher") && e.is_regular_file())
        out.push_back(e.path().filename().string() + "=" + read_file(e.path()));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = player_files();

  EventStream stream(*host);
  json cancelled;
  // Runs on its own thread because the install blocks until it is cancelled.
  std::thread installing([&] { cancelled = install(); });
  // The counts are the whole run's: past the small files, part of the big one is on disk.
  const bool downloading = stream.wait_for([](const json& e) {
    return e["event"] == "pack:progress" && e["payload"]["stage"] == "download" &&
           e["payload"]["bytesDone"] > 128 * 1024;
  });
  EXPECT_TRUE(downloading);
  // true because an operation was running; the same call later gives false once none is.
  EXPECT_EQ(value("pack_cancel", {{"packKey", kKey}}), true);
  installing.join();
  EXPECT_EQ(cancelled["error"]["code"], "cancelled") << cancelled.dump();
  // After the cancel the state falls back to update-available with 1.0 still installed.
  EXPECT_TRUE(stream.wait_for(
      [](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "update-available"; }));
  auto last = stream.payloads("pack:state").back();
  EXPECT_EQ(last["status"], "update-available");
  EXPECT_EQ(last["installedVersion"], "1.0");
  EXPECT_EQ(player_files(), before);
  EXPECT_EQ(value("pack_cancel", {{"packKey", kKey}}), false);

  auto resumed = install();
  ASSERT_TRUE(resumed["ok"].get<bool>()) << resumed.dump();
  EXPECT_EQ(read_file(instance / "mods/big.jar"), big);
  const auto asked = net.requests_to(big_url);
  // Exactly two requests: the first with no Range, the second resuming past byte 0 with If-Range
  // set to the ETag.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].header("Range"), "");
  EXPECT_TRUE(asked[1].header("Range").starts_with("bytes=")) << asked[1].header("Range");
  EXPECT_NE(asked[1].header("Range"), "bytes=0-");
  EXPECT_EQ(asked[1].header("If-Range"), "\"big-2\"");

  // The repository out of reach: "play" starts from what is installed.
  net.stop();
  // A test-only command that prepares play without launching; it succeeds offline with a warning
  // and reports the installed 2.0 manifest.
  auto offline = value("__test_prepare_play", {{"packKey", kKey}});
  EXPECT_EQ(offline["view"]["status"], "ready");
  EXPECT_EQ(offline["view"]["warnings"],
            json::array({"Запуск в офлайн-режиме: не удалось проверить обновления на GitHub."}));
  EXPECT_EQ(offline["manifestVersion"], "2.0");
  EXPECT_EQ(offline["versionId"], "1.20.1");
  EXPECT_TRUE(offline["javaPath"].get<std::string>().ends_with("/bin/java"));
}

// A Forge pack whose installer profile holds variables that name each other, 25 levels
// deep ("{A}" is "{B}{B}", and so on). The processor is given the argument as written;
// while it runs, the install is cancelled: it answers at once, the pack is free, and the
// next install completes.
TEST_F(PackHost, ALoaderProfileWhoseVariablesNameEachOtherAnswersAndIsCancellable) {
  const std::string forge_maven = "https://maven.minecraftforge.net";
  const std::string installer_url =
      forge_maven + "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
  json data = json::object();
  // fmt's doubled braces give, for 'A', the value "{B}{B}"; so the chain runs from A to Z, and
  // expanding {A} fully would give 2^25 = 33,554,432 copies of 'z'.
  for (char c = 'A'; c <= 'Y'; ++c) data[std::string(1, c)] = {{"client", fmt::format("{{{0}}}{{{0}}}", char(c + 1))}};
  data["Z"] = {{"client", "'z'"}};
  // One processor, the tools jar, called with --note {A}.
  const json profile = {{"spec", 1},
                        {"version", "1.20.1-forge-47.2.0"},
                        {"path", "net.minecraftforge:forge:1.20.1-47.2.0"},
                        {"minecraft", "1.20.1"},
                        {"json", "/version.json"},
                        {"data", data},
                        {"processors", {{{"jar", "net.example:tools:1.0"}, {"args", {"--note", "{A}"}}}}},
                        {"libraries", json::array()}};
  const json version = {{"id", "1.20.1-forge-47.2.0"},
                        {"inheritsFrom", "1.20.1"},
                        {"type", "release"},
                        {"mainClass", "net.minecraftforge.bootstrap.ForgeBootstrap"},
                        {"libraries", json::array()}};
  vexa::test::TempDir jars;
  // Writes the archive into jars and returns its bytes for serving.
  const auto zip = [&](const std::string& name, std::vector<vexa::test::Item> items) {
    return read_file(vexa::test::make_archive(jars / name, vexa::archive::Format::zip, items));
  };
  const std::string installer = zip("installer.jar", {vexa::test::file("install_profile.json", profile.dump()),
                                                      vexa::test::file("version.json", version.dump())});
  net.serve(installer_url, installer);
  // The installer's checksum is served next to it at the .sha1 address.
  net.serve(installer_url + ".sha1", vexa::test::sha1_hex(installer));
  // The tools jar's manifest names Tools as its main class, which is why Tools comes just before
  // the processor's arguments in the noted list.
  vexa::test::publish_artifact(
      net, forge_maven,
      vexa::test::make_artifact(
          "net.example:tools:1.0",
          zip("tools.jar", {vexa::test::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: Tools\n")})));

  // Set before start() so that version one is published with this loader.
  loader = vexa::catalog::Loader::of(vexa::catalog::LoaderKind::forge, "47.2.0");
  start();
  // The stand-in Java notes each processor's arguments and, while told to, hangs.
  vexa::test::write_script(java, R"([ "$1" = -version ] && { echo 'openjdk version "17.0.9"' >&2; exit 0; }
printf '%s\n' "$@" > "$0.part" && mv -- "$0.part" "$0.args"
[ -e "$0.hang" ] && exec sleep 60
exit 0)");
  // The script writes the arguments to a .part file and then renames it, so the test never reads a
  // half-written list.
  const fs::path noted = java.string() + ".args";
  write_file(java.string() + ".hang", "");

  // Async because the install blocks while the processor hangs.
  auto installing = std::async(std::launch::async, [&] { return install(); });
  // Waits up to 3000 × 20 ms, that is 60 s, for the processor to start.
  for (int i = 0; i < 3000 && !fs::exists(noted); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(noted)) << "the processor did not start";
  // {A} reaches the processor replaced by its own value, {B}{B}, and no further.
  EXPECT_TRUE(read_file(noted).ends_with("\nTools\n--note\n{B}{B}\n")) << read_file(noted);
  EXPECT_EQ(value("pack_cancel", {{"packKey", kKey}}), true);
  const json cancelled = installing.get();
  EXPECT_EQ(cancelled["error"]["code"], "cancelled") << cancelled.dump();

  // Without the hang marker the next processor exits at once; removing the noted file lets its
  // return show that the processor ran again.
  fs::remove(java.string() + ".hang");
  fs::remove(noted);
  auto again = install();
  ASSERT_TRUE(again["ok"].get<bool>()) << again.dump();
  EXPECT_EQ(again["value"]["status"], "ready");
  EXPECT_TRUE(fs::exists(noted));
}

// Closing the window while an install downloads: the install is told to stop and ends
// (its caller gets the cancelled answer, the part file stays for the next run) before
// the process exits, within a bounded time, and the log says so.
TEST_F(PackHost, ClosingTheWindowStopsARunningInstallBeforeTheProcessEnds) {
  start();
  PackBuilder v1 = version_one();
  // 2 MiB, stalling after the first 1 MiB with no second answer, so the download never completes
  // by itself.
  const std::string big = vexa::test::random_bytes(2 << 20, 11);
  v1.url_file("mods/big.jar", big);
  PackRepo::publish(net, v1);
  const std::string big_url = vexa::test::kFilesUrl + "mods/big.jar";
  // Part of the file, in pieces so that progress shows bytes, then nothing: the download
  // hangs until it is cancelled.
  net.script(
      big_url,
      {vexa::test::Answer{
          .body = big, .stall_after = 1 << 20, .piece_delay = std::chrono::milliseconds(40), .piece_size = 64 * 1024}});

  EventStream stream(*host);
  auto installing = std::async(std::launch::async, [&] { return install(); });
  EXPECT_TRUE(stream.wait_for([](const json& e) {
    return e["event"] == "pack:progress" && e["payload"]["stage"] == "download" &&
           e["payload"]["bytesDone"] > 128 * 1024;
  }));
  const auto closing = std::chrono::steady_clock::now();
  // The close request is answered before the process exits.
  EXPECT_EQ(invoke("window_close"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(host->wait_exit(std::chrono::seconds(20)), 0);
  // Exit must come within 10 s of the close, though the wait above allows 20.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(10));

  ASSERT_EQ(installing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const json answered = installing.get();
  EXPECT_EQ(answered["error"]["code"], "cancelled") << answered.dump();
  const std::string log = read_file(host->data() / "VexaLauncher" / "logs" / "launcher.log");
  EXPECT_NE(log.find("Выход: отменены операции " + kKey), std::string::npos) << log;
  EXPECT_NE(log.find("Выход: вся работа завершена"), std::string::npos) << log;
  // The part file stays under the 1.0 staging folder, since 1.0 is the version being installed.
  EXPECT_TRUE(fs::exists(instance / ".vexalauncher/staging/1.0/files/mods/big.jar.part"));
}

TEST_F(PackHost, AddOnsAreToggledDeletedAndImportedInsideTheirFolderOnly) {
  write_file(picked / "Sodium.jar", "sodium");
  write_file(picked / "Iris_Shaders-1.7.jar", "iris");
  // The first dialog answer gives two paths, separated by a newline, for a dialog that picks
  // several files; the empty second answer is taken as a cancelled dialog.
  start({"--dialog-answer", (picked / "Sodium.jar").string() + "\n" + (picked / "Iris_Shaders-1.7.jar").string(),
         "--dialog-answer", ""});
  ASSERT_TRUE(install()["ok"].get<bool>());

  auto imported = value("pack_import_addon", {{"packKey", kKey}, {"category", "mod"}});
  // The host records each dialog on its error stream as JSON after the prefix.
  const auto dialog_line = error_line_with("VEXA_TESTHOST dialog");
  const auto dialog = json::parse(dialog_line.substr(std::string("VEXA_TESTHOST dialog ").size()));
  EXPECT_EQ(dialog["title"], "Выберите файл мода (.jar)");
  EXPECT_EQ(dialog["filters"], json::parse(R"([{"name":"Моды Minecraft","patterns":["*.jar"]}])"));
  EXPECT_EQ(dialog["several"], true);
  EXPECT_EQ(read_file(instance / "mods/Sodium.jar"), "sodium");
  std::vector<std::string> names;
  for (const auto& a : imported["addons"]) names.push_back(a["name"]);
  // Display names drop .jar and turn _ and - into spaces, so Iris_Shaders-1.7.jar becomes "Iris
  // Shaders 1.7"; the order ignores case: core, Iris, old, Sodium.
  EXPECT_EQ(names, (std::vector<std::string>{"core", "Iris Shaders 1.7", "old", "Sodium"}));
  // The cancelled dialog gives null even though the key is invalid.
  EXPECT_EQ(value("pack_import_addon", {{"packKey", "../elsewhere"}, {"category", "shader"}}), nullptr)
      << "a cancelled dialog answers null before the key is looked at";

  // Disabling renames the file to .disabled; index 3 is Sodium in the sorted list.
  auto off = value("pack_toggle_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "Sodium.jar"}});
  EXPECT_TRUE(fs::exists(instance / "mods/Sodium.jar.disabled"));
  EXPECT_EQ(off["addons"][3]["enabled"], false);
  // Surrounding spaces are accepted, and toggling the .disabled name restores the original.
  value("pack_toggle_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", " Sodium.jar.disabled "}});
  EXPECT_EQ(read_file(instance / "mods/Sodium.jar"), "sodium");
  // Files named by the pack's manifest cannot be toggled.
  EXPECT_EQ(error("pack_toggle_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "core.jar"}})["title"],
            "Файл защищён манифестом сборки");
  // The manifest match ignores case: CORE.JAR still names core.jar.
  EXPECT_EQ(error("pack_delete_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "CORE.JAR"}})["message"],
            "Нельзя удалить обязательный файл из основы сборки.");
  auto deleted =
      value("pack_delete_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "Iris_Shaders-1.7.jar"}});
  EXPECT_EQ(deleted["addons"].size(), 3u);
  EXPECT_FALSE(fs::exists(instance / "mods/Iris_Shaders-1.7.jar"));

  // Hostile names and a link planted in "mods": nothing outside the folder changes.
  vexa::test::TempDir outside;
  write_file(outside / "precious.jar", "precious");
  write_file(instance / "x.jar", "beside mods");
  fs::create_symlink(outside / "precious.jar", instance / "mods/planted.jar");
  for (const std::string& bad :
       std::vector<std::string>{"../x.jar", "a/b.jar", std::string("x\0.jar", 6), "..", "  "}) {
    for (const char* cmd : {"pack_toggle_addon", "pack_delete_addon"}) {
      auto refused = error(cmd, {{"packKey", kKey}, {"category", "mod"}, {"fileName", bad}});
      EXPECT_EQ(refused["title"], "Некорректное имя файла") << cmd << " " << bad;
    }
  }
  // A planted link is renamed as a link and then deleted as a link; its target outside the folder
  // stays intact.
  value("pack_toggle_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "planted.jar"}});
  EXPECT_TRUE(fs::is_symlink(instance / "mods/planted.jar.disabled"));
  value("pack_delete_addon", {{"packKey", kKey}, {"category", "mod"}, {"fileName", "planted.jar.disabled"}});
  EXPECT_FALSE(fs::exists(fs::symlink_status(instance / "mods/planted.jar.disabled")));
  EXPECT_EQ(read_file(outside / "precious.jar"), "precious");
  EXPECT_EQ(read_file(instance / "x.jar"), "beside mods");
  // Sent raw to see the transport status: "mods" is not an accepted category, so the arguments are
  // refused with 400 before the command runs.
  auto bad_category = host->invoke(
      json{{"cmd", "pack_delete_addon"}, {"args", {{"packKey", kKey}, {"category", "mods"}, {"fileName", "a.jar"}}}}
          .dump());
  ASSERT_TRUE(bad_category);
  EXPECT_EQ(bad_category->status, 400);
  EXPECT_TRUE(bad_category->body.starts_with("invalid args `category`")) << bad_category->body;

  // Folders are opened through the system's opener, which the host records.
  auto backups = value("pack_open_folder", {{"packKey", kKey}, {"subfolder", "backups"}});
  EXPECT_EQ(backups, (instance / ".vexalauncher/backups").string());
  EXPECT_TRUE(fs::is_directory(instance / ".vexalauncher/backups"));
  EXPECT_EQ(error_line_with("VEXA_TESTHOST open-folder"), "VEXA_TESTHOST open-folder " + backups.get<std::string>());
  EXPECT_EQ(value("pack_open_folder", {{"packKey", kKey}}), instance.string());
  // A key containing a slash is refused as manifest-invalid.
  EXPECT_EQ(error("pack_open_folder", {{"packKey", "a/b"}})["code"], "manifest-invalid");
}

}  // namespace
