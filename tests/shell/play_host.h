// Play through the real test host: the pack's repository and Mojang's files on the fake
// network, our Yggdrasil server, the machine's JDK running the stand-in game (the
// version's client jar) with the stand-in authlib-injector. The suites that use it run
// as tests of their own, so that ctest spreads them over its jobs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "shell/host_calls.h"
#include "support/env_var.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"
#include "support/java_programs.h"
#include "support/mojang_fixture.h"
#include "support/pack_repo.h"
#include "support/stand_in.h"
#include "support/stand_in_game.h"

namespace vexa::test::play {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::test::EventStream;
using vexa::test::FakeNetwork;
using vexa::test::FakeYggdrasil;
using vexa::test::kInjectorPath;
using vexa::test::PackBuilder;
using vexa::test::PackRepo;
using vexa::test::TestHost;
using Strings = std::vector<std::string>;

inline const std::string kCatalogUrl =
    "https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json";
inline const std::string kKey = PackRepo::kKey;
inline const std::string kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

class PlayHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vexa::test::jdk()) GTEST_SKIP() << "no JDK on this machine";
    ygg.add_user({"alex", "Pa55-alex", kUuid, "Player_alex"});
    vars.push_back(std::make_unique<vexa::test::EnvVar>("AUTH_YGGDRASIL_URL", nullptr));
    for (const auto& [name, value] : environment())
      vars.push_back(std::make_unique<vexa::test::EnvVar>(name.c_str(), value.c_str()));

    vexa::test::MojangFixture mojang(net);
    vexa::test::publish_stand_in_version(mojang);

    PackBuilder pack("1.0");
    pack.manifest.pack_id = PackRepo::kPackId;
    pack.url_file("mods/core.jar", "core");
    PackRepo::publish(net, pack);
    auto description = json::parse(PackRepo::pack_json("1.0"));
    if (const json server = description_server(); !server.is_null()) description["server"] = server;
    net.serve(PackRepo::kDescriptionUrl, description.dump());
    net.serve(kCatalogUrl, R"({"schemaVersion":1,"packs":[{"repo":"o/p"}]})");

    host = std::make_unique<TestHost>(ygg.host_args());
    stream = std::make_unique<EventStream>(*host);
    gamedata = host->data() / "VexaLauncher" / "gamedata";
    instance = gamedata / "instances" / kKey;
    ASSERT_EQ(value("catalog_load")["packs"][0]["key"], kKey);
    value("settings_update", {{"patch",
                               {{"javaPath", vexa::test::jdk()->java.string()},
                                {"defaultMemoryMb", 1024},
                                {"extraJvmArgs", "-Dstandin.note=\"два слова\""}}}});
  }

  void TearDown() override {
    // Every game this test started has ended before its host goes; a game told to wait
    // for the file "stop" ends once it is there.
    if (!instance.empty() && fs::exists(instance)) vexa::test::write_file(instance / "stop", "");
    if (stream && !host_closed)
      stream->wait_for([&](const json&) { return games_running() == 0; }, std::chrono::seconds(60));
  }

  // The game server the pack's description names (null: none).
  virtual json description_server() const { return {{"name", "Выживание"}, {"host", "survival.vexacraft.example"}}; }
  // The authentication server's addresses as the launcher is configured with them.
  virtual std::vector<std::pair<std::string, std::string>> environment() const { return ygg.environment(); }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return vexa::test::invoke(*host, cmd, args);
  }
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
  json play(const json& options = nullptr) { return invoke("pack_play", {{"packKey", kKey}, {"options", options}}); }

  void serve_injector(const std::string& digest) { vexa::test::offer_stand_in_agent(ygg, digest); }
  std::string agent_digest() const { return vexa::test::stand_in_agent_digest(); }
  // The pack's own extra JVM arguments: what the stand-in game does.
  void game_does(const std::string& jvm_args) {
    value("settings_update", {{"patch", {{"packOverrides", {{kKey, {{"extraJvmArgs", jvm_args}}}}}}}});
  }
  void after_launch(const std::string& action) { value("settings_update", {{"patch", {{"afterLaunch", action}}}}); }
  // Waits until the host's main window is as `expected` says ({visible, minimized}).
  bool window_becomes(const json& expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const json window = value("__test_window");
      if (window["visible"] == expected["visible"] && window["minimized"] == expected["minimized"]) return true;
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "window " << window.dump() << ", expected " << expected.dump();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<json> game_events() const { return stream->payloads("game:event"); }
  int games_running() const {
    int running = 0;
    for (const auto& e : game_events()) running += e["state"] == "started" ? 1 : -1;
    return running;
  }
  // Waits until `n` games have reported `state` ("started" or "exited").
  bool wait_games(const std::string& state, std::size_t n) {
    return stream->wait_for(
        [&](const json&) {
          std::size_t seen = 0;
          for (const auto& e : game_events()) seen += e["state"] == state;
          return seen >= n;
        },
        std::chrono::seconds(60));
  }
  bool wait_starts(std::size_t n) { return wait_games("started", n); }
  bool wait_exits(std::size_t n) { return wait_games("exited", n); }
  Strings statuses() const {
    Strings out;
    for (const auto& s : stream->payloads("pack:state")) out.push_back(s["status"]);
    return out;
  }
  // A "java" that does `before_reading` when it is handed an argument file and then runs
  // the machine's Java on it: a wrapper, a slow disk, a loaded machine.
  void use_java_that(const std::string& before_reading) {
    const fs::path java = vexa::test::write_script(
        host->data() / "bin" / "java",
        "case \"$1\" in @*) " + before_reading + ";; esac\nexec '" + vexa::test::jdk()->java.string() + "' \"$@\"\n");
    value("settings_update", {{"patch", {{"javaPath", java.string()}}}});
  }
  // Waits until the game has recorded the arguments it was given (whole: the JVM's own
  // come next).
  bool game_has_its_arguments() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!vexa::test::stand_in_jvm_arguments(instance) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return vexa::test::stand_in_jvm_arguments(instance).has_value();
  }
  std::string access_token() const {
    return json::parse(
        vexa::test::read_file(host->data() / "VexaLauncher" / "auth_sessions.json"))["accounts"][0]["accessToken"];
  }

  FakeNetwork net;
  FakeYggdrasil ygg{net};
  std::vector<std::unique_ptr<vexa::test::EnvVar>> vars;
  std::unique_ptr<TestHost> host;
  std::unique_ptr<EventStream> stream;
  fs::path gamedata, instance;
  bool host_closed = false;
};

// A Java that takes its time before it starts (a wrapper, a loaded machine) and is let
// go only when the test says so: `gate` appears.
inline std::string waits_for(const fs::path& gate) {
  return "for i in $(seq 1200); do test -e '" + gate.string() + "' && break; sleep 0.05; done";
}

}  // namespace vexa::test::play
