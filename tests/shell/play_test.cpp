// Play through the real test host: the pack's repository and Mojang's files on the fake
// network, our Yggdrasil server, the machine's JDK running the stand-in game (the
// version's client jar) with the stand-in authlib-injector.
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

namespace {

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

const std::string kCatalogUrl = "https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json";
const std::string kKey = PackRepo::kKey;
const std::string kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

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

TEST_F(PlayHost, GameStartsSignedInWithTheWholeCommandLineAndReportsItsExit) {
  serve_injector(agent_digest());
  // Without an account nothing starts.
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}}),
            json::parse(R"({"code":"no-profile","title":"Требуется вход в аккаунт",
              "message":"Войдите под логином/email и паролем вашего аккаунта перед запуском игры.",
              "hint":"Откройте окно входа в левой нижней панели."})"));
  EXPECT_TRUE(statuses().empty());

  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  const json running = play({{"joinServer", true}});
  ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
  EXPECT_EQ(running["value"]["status"], "running");
  ASSERT_TRUE(wait_exits(1));

  // The stand-in game exits at once: "started" still comes first.
  EXPECT_EQ(game_events(), (std::vector<json>{json{{"packKey", kKey}, {"state", "started"}},
                                              json{{"packKey", kKey}, {"state", "exited"}, {"exitCode", 0}}}));
  ASSERT_TRUE(
      stream->wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "ready"; }));
  EXPECT_EQ(statuses(), (Strings{"checking", "downloading", "launching", "running", "ready"}));
  const auto progress = stream->payloads("pack:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), json::parse(R"({"packKey":")" + kKey + R"(","operation":"play","stage":"launch",
    "label":"Запуск Minecraft...","bytesDone":0,"bytesTotal":0,"filesDone":0,"filesTotal":0,"speed":0,"cancellable":false})"));

  const std::string shared = (gamedata / "shared").string();
  const std::string version = value("app_info")["version"];
  // What the JVM kept of its arguments: all but the class path ("-cp" and its value)
  // and the main class, which it reports apart.
  const Strings jvm = {
      "-javaagent:" + shared + "/authlib-injector.jar=" + ygg.yggdrasil_url(),
      "-Xms512M",
      "-Xmx1024M",
      "-Djava.library.path=" + shared + "/versions/1.20.1/natives",
      "-Dminecraft.launcher.brand=VexaLauncher",
      "-Dminecraft.launcher.version=" + version,
      "-Dlog4j.configurationFile=" + shared + "/assets/log_configs/client-1.12.xml",
      "-DlibraryDirectory=" + shared + "/libraries",
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:+UseG1GC",
      "-XX:G1NewSizePercent=20",
      "-XX:G1ReservePercent=20",
      "-XX:MaxGCPauseMillis=50",
      "-XX:G1HeapRegionSize=32M",
      "-Dstandin.note=два слова",
  };
  const std::string class_path =
      shared + "/libraries/com/mojang/lib0-1.20.1/1.0/lib0-1.20.1-1.0.jar:" + shared + "/versions/1.20.1/1.20.1.jar";
  const Strings game = {"--username",
                        "Player_alex",
                        "--version",
                        "1.20.1",
                        "--gameDir",
                        instance.string(),
                        "--assetsDir",
                        shared + "/assets",
                        "--assetIndex",
                        "1.20",
                        "--uuid",
                        "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                        "--accessToken",
                        token,
                        "--userType",
                        "mojang",
                        "--versionType",
                        "release",
                        "--width",
                        "1280",
                        "--height",
                        "720",
                        "--quickPlayMultiplayer",
                        "survival.vexacraft.example"};
  EXPECT_EQ(vexa::test::stand_in_jvm_arguments(instance), jvm);
  EXPECT_EQ(vexa::test::stand_in_class_path(instance), class_path);
  EXPECT_EQ(vexa::test::stand_in_arguments(instance), game);
  EXPECT_EQ(vexa::test::stand_in_agent_argument(instance), ygg.yggdrasil_url());
  EXPECT_EQ(vexa::test::read_file(gamedata / "shared" / "versions" / "1.20.1" / "natives" / "liblwjgl.so"),
            "native code");

  // The game's output in the console, the token masked everywhere.
  Strings lines;
  for (const auto& e : stream->payloads("logs:entry"))
    if (e["scope"] == "minecraft")
      lines.push_back(e["level"].get<std::string>() + " " + e["message"].get<std::string>());
  for (const std::string& line :
       {std::string("info Stand-in game for Player_alex"), std::string("info Session <скрыто> ready"),
        std::string("info windows line"), std::string("warn stand-in warning"),
        std::string("info Процесс Minecraft (") + kKey + ") завершился с кодом Some(0)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  for (const auto& e : stream->events()) EXPECT_EQ(e.dump().find(token), std::string::npos) << e.dump();
  EXPECT_EQ(vexa::test::read_file(host->data() / "VexaLauncher" / "logs" / "launcher.log").find(token),
            std::string::npos);
  EXPECT_EQ(invoke("pack_latest_crash_report", {{"packKey", kKey}}), json::parse(R"({"ok":true,"value":null})"));
}

TEST_F(PlayHost, CrashWhileRunningIsReportedAndNothingElseRunsOnThePack) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  game_does("-Dstandin.crash=boom -Dstandin.exit=1 -Dstandin.waitFor=stop -Dstandin.badutf8=true");
  ASSERT_TRUE(play()["ok"].get<bool>());
  EXPECT_EQ(error("pack_install", {{"packKey", kKey}})["title"], "Игра уже запущена");
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}})["title"], "Игра уже запущена");
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(1));

  const auto exited = game_events().back();
  EXPECT_EQ(exited["exitCode"], 1);
  EXPECT_EQ(exited["crashReport"], "---- Minecraft Crash Report ----\n// boom\n");
  EXPECT_EQ(exited["crashReportPath"], (instance / "crash-reports" / "crash-boom-client.txt").string());
  const json report = value("pack_latest_crash_report", {{"packKey", kKey}});
  EXPECT_EQ(report["fileName"], "crash-boom-client.txt");
  EXPECT_EQ(report["content"], "---- Minecraft Crash Report ----\n// boom\n");
  EXPECT_TRUE(report["modifiedAt"].get<std::string>().ends_with("Z"));

  // Bad bytes in the output did not silence the rest of it.
  bool after_bad = false;
  for (const auto& e : stream->payloads("logs:entry")) after_bad |= e["message"] == "after bad bytes";
  EXPECT_TRUE(after_bad);

  // Once the game has ended the pack is free again; an account the server refused is not.
  ygg.revoke_all();
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}}),
            json::parse(R"({"code":"no-profile","title":"Сессия аккаунта истекла",
              "message":"Войдите повторно с паролем выбранного аккаунта перед запуском игры.",
              "hint":"Откройте окно входа в левой нижней панели."})"));
}

TEST_F(PlayHost, AgentThatFailsItsChecksStartsNothing) {
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  serve_injector(std::string(64, '0'));
  auto mismatch = error("pack_play", {{"packKey", kKey}});
  EXPECT_EQ(mismatch["code"], "integrity");
  EXPECT_EQ(mismatch["title"], "Ошибка контрольной суммы authlib-injector");
  ASSERT_TRUE(
      stream->wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "error"; }));
  EXPECT_EQ(stream->payloads("pack:state").back()["lastError"], mismatch);

  // A download address that never stops sending.
  ygg.serve_site(kInjectorPath,
                 {200, json{{"downloadUrl", "https://cdn.example/injector.jar"}, {"sha256", agent_digest()}}.dump()});
  net.handle("https://cdn.example/injector.jar", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/java-archive", [](std::size_t, httplib::DataSink& sink) {
      const std::string piece(64 * 1024, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  // The launcher takes in its whole limit of 32 MiB before it gives up: on a busy machine
  // that alone can outlast the time an ordinary answer is given.
  auto sent =
      host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump(), "", std::chrono::minutes(2));
  ASSERT_TRUE(sent);
  const json endless = json::parse(sent->body)["error"];
  EXPECT_EQ(endless["code"], "download-failed");
  EXPECT_EQ(endless["title"], "Ошибка загрузки authlib-injector");

  EXPECT_TRUE(game_events().empty());
  EXPECT_FALSE(vexa::test::stand_in_arguments(instance));
  EXPECT_FALSE(fs::exists(gamedata / "shared" / "authlib-injector.jar"));
}

TEST_F(PlayHost, WindowHidesOrStaysWhileTheGameRunsAndComesBackWhenItEnds) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  game_does("-Dstandin.waitFor=stop");

  after_launch("hide");
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(1));
  EXPECT_TRUE(window_becomes({{"visible", false}, {"minimized", false}}));
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(1));
  EXPECT_TRUE(window_becomes({{"visible", true}, {"minimized", false}}));

  // "keep" leaves the window as the player had it, and brings it back at the exit.
  fs::remove(instance / "stop");
  after_launch("keep");
  value("window_minimize");
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(2));
  EXPECT_EQ(value("__test_window")["minimized"], true);
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(2));
  EXPECT_TRUE(window_becomes({{"visible", true}, {"minimized", false}}));
}

TEST_F(PlayHost, CloseEndsTheLauncherOnceTheGameRunsAndTheGameGoesOn) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  game_does("-Dstandin.waitFor=stop -Dstandin.crash=after-close");
  after_launch("close");
  // The answer may or may not get out before the launcher ends.
  (void)host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump());
  EXPECT_EQ(host->wait_exit(std::chrono::seconds(60)), 0);
  host_closed = true;

  // The game outlives the launcher: it still sees its signal and writes its report.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!vexa::test::stand_in_arguments(instance) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(vexa::test::stand_in_arguments(instance));
  vexa::test::write_file(instance / "stop", "");
  const fs::path report = instance / "crash-reports" / "crash-after-close-client.txt";
  while (!fs::exists(report) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(report));
}

// A Java that takes its time before it starts (a wrapper, a loaded machine) and is let
// go only when the test says so: `gate` appears.
std::string waits_for(const fs::path& gate) {
  return "for i in $(seq 1200); do test -e '" + gate.string() + "' && break; sleep 0.05; done";
}

// With "close" the launcher ends, with code 0, a moment after the game has started,
// though its slow Java has not read its arguments yet; the game still gets them, the
// access token among them.
TEST_F(PlayHost, CloseEndsTheLauncherSoonWhileASlowJavaStillStartsTheGame) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  const fs::path gate = host->data() / "go";
  use_java_that(waits_for(gate));
  game_does("-Dstandin.waitFor=stop");
  after_launch("close");
  (void)host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump());
  // Long enough for a busy machine, far shorter than the minute Java may take.
  EXPECT_EQ(host->wait_exit(std::chrono::seconds(30)), 0);
  host_closed = true;
  EXPECT_FALSE(vexa::test::stand_in_jvm_arguments(instance)) << "the game started before its Java was let go";
  vexa::test::write_file(gate, "");
  ASSERT_TRUE(game_has_its_arguments());
  const auto args = *vexa::test::stand_in_arguments(instance);
  EXPECT_NE(std::find(args.begin(), args.end(), token), args.end());
  vexa::test::write_file(instance / "stop", "");
}

// With "close", a Java that fails at once is shown as with "keep": the launcher stays,
// its window comes back, and the exit is told with its code.
TEST_F(PlayHost, CloseStaysToShowAJavaThatFailedAtOnce) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  use_java_that("exit 3");
  after_launch("close");
  (void)host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump());
  if (host->wait_exit(std::chrono::seconds(5)) != -1) {
    host_closed = true;
    FAIL() << "the launcher left";
  }
  ASSERT_TRUE(wait_exits(1));
  EXPECT_EQ(game_events().back(), (json{{"packKey", kKey}, {"state", "exited"}, {"exitCode", 3}}));
  EXPECT_TRUE(window_becomes({{"visible", true}, {"minimized", false}}));
  EXPECT_EQ(statuses().back(), "ready");
}

// Launchers one after another on one data folder, each with an environment of its own.
class PlayHostRelaunched : public PlayHost {
 protected:
  void TearDown() override {
    PlayHost::TearDown();
    stream.reset();
    host.reset();  // before the first launcher, which owns the data folder
  }
  // Ends the launcher that runs (the first one hard) and starts another on its data
  // folder with `environment` set.
  void relaunch(const std::vector<std::pair<std::string, std::string>>& environment) {
    stream.reset();
    if (!first) {
      first = std::move(host);
      first->kill_hard();
    }
    host = std::make_unique<TestHost>(ygg.host_args(), "", first->data(), environment);
    stream = std::make_unique<EventStream>(*host);
    host_closed = false;
    ASSERT_EQ(value("catalog_load")["packs"][0]["key"], kKey);
  }
  std::unique_ptr<TestHost> first;
};

// Java that starts only after the launcher has gone and speaks first, on an output
// whose reader has gone with it, still runs the game: the note Java prints for options
// in its environment, or a wrapper's own lines. The launcher goes as "close" ends it,
// or killed.
TEST_F(PlayHostRelaunched, JavaThatSpeaksAfterTheLauncherHasGoneStillRunsTheGame) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string wrapper_says;  // before it runs Java
    bool killed;               // else "close" ends the launcher
  };
  const std::string option = "-Dstandin.fromenv=yes";
  const Row rows[] = {
      {"_JAVA_OPTIONS", {{"_JAVA_OPTIONS", option}}, "", false},
      {"JDK_JAVA_OPTIONS", {{"JDK_JAVA_OPTIONS", option}}, "", false},
      {"a wrapper that speaks", {}, "echo 'wrapper: starting Java'; echo 'wrapper: note' >&2", false},
      {"the launcher killed", {{"_JAVA_OPTIONS", option}}, "", true},
  };
  const fs::path gate = host->data() / "go";
  const fs::path exit_code = host->data() / "java-exit";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& file : {gate, exit_code, instance / "stand-in-args.bin", instance / "stand-in-jvm.bin"})
      fs::remove(file);
    relaunch(row.environment);
    // The wrapper waits for the test, speaks, runs Java and tells how Java ended.
    const std::string java = "'" + vexa::test::jdk()->java.string() + "'";
    const std::string script = "case \"$1\" in @*)\n" + waits_for(gate) + "\n" + row.wrapper_says + "\n" + java +
                               " \"$@\"\n" + "echo $? > '" + exit_code.string() + "'\n" + "exit;;\nesac\n" + "exec " +
                               java + " \"$@\"\n";
    const fs::path wrapper = vexa::test::write_script(host->data() / "bin" / "java", script);
    value("settings_update",
          {{"patch", {{"javaPath", wrapper.string()}, {"afterLaunch", row.killed ? "keep" : "close"}}}});
    if (row.killed) {
      ASSERT_TRUE(play()["ok"].get<bool>());
      ASSERT_TRUE(wait_starts(1));
      host->kill_hard();
    } else {
      (void)host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump());
      ASSERT_EQ(host->wait_exit(std::chrono::seconds(30)), 0);
    }
    host_closed = true;
    vexa::test::write_file(gate, "");

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(exit_code) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(vexa::test::read_file(exit_code), "0\n") << "128 + 13: ended by SIGPIPE; none: the wrapper was";
    const auto args = vexa::test::stand_in_arguments(instance).value_or(Strings{});
    EXPECT_NE(std::find(args.begin(), args.end(), token), args.end()) << "the game did not run";
    const auto jvm = vexa::test::stand_in_jvm_arguments(instance).value_or(Strings{});
    EXPECT_EQ(std::find(jvm.begin(), jvm.end(), option) != jvm.end(), !row.environment.empty());
  }
}

// Two launchers on one data folder (the player opened it again while the first game's
// Java was still starting) play the same pack: both games run.
TEST_F(PlayHost, TwoLaunchersOnOneDataFolderBothRunTheSamePack) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const fs::path gate = host->data() / "go";
  use_java_that(waits_for(gate));
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(1));

  TestHost second(ygg.host_args(), "", host->data());
  EventStream second_stream(second);
  ASSERT_EQ(vexa::test::invoke(second, "catalog_load")["value"]["packs"][0]["key"], kKey);
  const json running = vexa::test::invoke(second, "pack_play", {{"packKey", kKey}});
  ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
  vexa::test::write_file(gate, "");

  const auto exited = [](const json& e) { return e["event"] == "game:event" && e["payload"]["state"] == "exited"; };
  ASSERT_TRUE(wait_exits(1));
  ASSERT_TRUE(second_stream.wait_for(exited, std::chrono::seconds(60)));
  const json expected = {{"packKey", kKey}, {"state", "exited"}, {"exitCode", 0}};
  EXPECT_EQ(game_events().back(), expected);
  EXPECT_EQ(second_stream.payloads("game:event").back(), expected);
}

// A launcher whose temporary folder is the test's own, holding its data folder too.
class PlayHostOwnTemp : public PlayHost {
 protected:
  void SetUp() override {
    temp = std::make_unique<vexa::test::EnvVar>("TMPDIR", own_temp.path().c_str());
    PlayHost::SetUp();
  }
  void TearDown() override {
    PlayHost::TearDown();
    stream.reset();
    host.reset();
  }

  // Every regular file under the temporary folder (links are not followed), each opened,
  // read whole and closed as a virus scanner or a backup would: those that hold `secret`.
  Strings files_holding(const std::string& secret) const {
    Strings found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(own_temp.path(), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      std::string content;
      char buffer[65536];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      if (content.find(secret) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
  }

  vexa::test::TempDir own_temp;
  std::unique_ptr<vexa::test::EnvVar> temp;
};

// While a slow Java has not started yet, no file on disk but the account store holds the
// access token, and a program that reads every file meanwhile does not stop the game.
TEST_F(PlayHostOwnTemp, WhileJavaWaitsNoFileHoldsTheTokenAndReadingEveryFileStopsNothing) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  ASSERT_TRUE(host->data().string().starts_with(own_temp.path().string()));
  const fs::path gate = own_temp / "go";
  use_java_that(waits_for(gate));
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(1));

  const std::string account_store = (host->data() / "VexaLauncher" / "auth_sessions.json").string();
  EXPECT_EQ(files_holding(token), Strings{account_store});
  vexa::test::write_file(gate, "");
  ASSERT_TRUE(wait_exits(1));
  EXPECT_EQ(game_events().back(), (json{{"packKey", kKey}, {"state", "exited"}, {"exitCode", 0}}));
  const auto args = vexa::test::stand_in_arguments(instance);
  ASSERT_TRUE(args);
  EXPECT_NE(std::find(args->begin(), args->end(), token), args->end());
}

// The authentication server as the game reaches it, route by route. The pack names no
// game server here, so nothing but the fakes is looked up.
class PlayHostRoutes : public PlayHost {
 protected:
  json description_server() const override { return nullptr; }

  std::string ca_file() const {
    const auto args = ygg.host_args();
    const auto at = std::find(args.begin(), args.end(), "--ca-file");
    return at == args.end() ? std::string() : *(at + 1);
  }
  std::optional<std::string> jvm_argument_starting(const std::string& prefix) const {
    for (const auto& arg : vexa::test::stand_in_jvm_arguments(instance).value_or(Strings{}))
      if (arg.starts_with(prefix)) return arg.substr(prefix.size());
    return std::nullopt;
  }
};

TEST_F(PlayHostRoutes, TheGameReachesTheServerOverHttpsOnEveryRouteAndNeverOverPlainHttp) {
  using Site = FakeYggdrasil::Site;
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  // A JVM that trusts the fake network's authority, and an agent that asks its address
  // for the server's metadata at start, as the real one does.
  const std::string fetching =
      "-Dstandin.agentFetch=true -Djavax.net.ssl.trustStore=" + vexa::test::java_trust_store(ca_file()).string() +
      " -Djavax.net.ssl.trustStorePassword=" + vexa::test::kTrustStorePassword;

  struct Route {
    std::string mode;
    std::vector<Site> refused;
    std::string agent;
    // The game's own name file: the site's name at the fallback address.
    bool pinned;
  };
  const std::vector<Route> routes = {
      {"domain", {}, ygg.yggdrasil_url(), false},
      {"direct-ip-tls", {Site::domain}, ygg.yggdrasil_url(), true},
      {"cloudflare-proxy", {Site::domain, Site::fallback_tls}, ygg.proxy_site_url() + "/api/yggdrasil", false},
  };
  std::size_t runs = 0;
  for (const auto& route : routes) {
    SCOPED_TRACE(route.mode);
    for (auto site : {Site::domain, Site::fallback_tls, Site::proxy, Site::fallback_http})
      ygg.set(site, FakeYggdrasil::serve());
    for (auto site : route.refused) ygg.set(site, FakeYggdrasil::refuse());
    ASSERT_EQ(value("auth_probe_endpoint")["mode"], route.mode);
    fs::remove(instance / "stand-in-agent-fetch.txt");
    game_does(route.pinned ? fetching : "");
    const json running = play();
    ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
    ASSERT_TRUE(wait_exits(++runs));
    EXPECT_EQ(vexa::test::stand_in_agent_argument(instance), route.agent);
    const auto hosts = jvm_argument_starting("-Djdk.net.hosts.file=");
    if (!route.pinned) {
      EXPECT_FALSE(hosts);
      continue;
    }
    ASSERT_TRUE(hosts);
    const std::string names = vexa::test::read_file(*hosts);
    EXPECT_NE(names.find("\n127.0.0.2 vexacraft.example\n"), std::string::npos) << names;
    // Through that file the game reached the server's own address under its name.
    EXPECT_EQ(vexa::test::stand_in_agent_fetch(instance), "ok");
    const auto seen = ygg.requests();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const FakeYggdrasil::Seen& r) {
      return r.site == Site::fallback_tls && r.method == "GET" && r.path.empty();
    }));
  }

  // Only plain HTTP answers: Play stops before the game, and the token goes nowhere.
  for (auto site : {Site::domain, Site::fallback_tls, Site::proxy}) ygg.set(site, FakeYggdrasil::refuse());
  ygg.set(Site::fallback_http, FakeYggdrasil::serve());
  ASSERT_EQ(value("auth_probe_endpoint")["mode"], "direct-ip-http");
  ygg.forget_requests();
  const json refused = error("pack_play", {{"packKey", kKey}});
  EXPECT_EQ(refused["code"], "offline");
  EXPECT_EQ(refused["title"], "Небезопасное подключение к серверу авторизации");
  EXPECT_TRUE(refused["message"].get<std::string>().find("http://127.0.0.2") != std::string::npos) << refused.dump();
  ASSERT_TRUE(
      stream->wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "error"; }));
  EXPECT_EQ(stream->payloads("pack:state").back()["lastError"], refused);
  EXPECT_EQ(games_running(), 0);
  EXPECT_EQ(game_events().size(), 2 * runs);
  for (const auto& r : ygg.requests()) {
    EXPECT_EQ(r.body.find(token), std::string::npos) << r.path;
    EXPECT_TRUE(r.path.empty()) << "a request to " << r.path << " on the plain-HTTP route";
  }
}

// The Java launcher may speak before it reads its argument file: with JDK_JAVA_OPTIONS
// set it prints a note on standard error first. The game must start every time all the
// same, with the options Java picked up besides its arguments.
class PlayHostWithJavaOptions : public PlayHost {
 protected:
  void SetUp() override {
    options = std::make_unique<vexa::test::EnvVar>("JDK_JAVA_OPTIONS", "-Dstandin.fromenv=yes");
    PlayHost::SetUp();
  }
  std::unique_ptr<vexa::test::EnvVar> options;
};

TEST_F(PlayHostWithJavaOptions, GameStartsEveryTimeWithTheOptionsJavaPickedUp) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  for (std::size_t run = 1; run <= 6; ++run) {
    fs::remove(instance / "stand-in-args.bin");
    const json running = play();
    ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
    ASSERT_TRUE(wait_exits(run));
    EXPECT_EQ(game_events().back()["exitCode"], 0) << "run " << run;
    EXPECT_TRUE(vexa::test::stand_in_arguments(instance)) << "run " << run;
    const auto jvm = vexa::test::stand_in_jvm_arguments(instance);
    ASSERT_TRUE(jvm) << "run " << run;
    EXPECT_NE(std::find(jvm->begin(), jvm->end(), "-Dstandin.fromenv=yes"), jvm->end());
  }
}

// The server's address written with capitals: the game's Java finds a name in its name
// file only as it is spelt there, and the agent asks for the name as its address spells
// it.
class PlayHostCapitalSite : public PlayHostRoutes {
 protected:
  std::vector<std::pair<std::string, std::string>> environment() const override {
    auto vars = ygg.environment();
    for (auto& [name, value] : vars) {
      const std::string lower = "https://vexacraft.example";
      if (name == "AUTH_SITE_URL" && value.starts_with(lower))
        value = "https://VexaCraft.Example" + value.substr(lower.size());
    }
    return vars;
  }
};

TEST_F(PlayHostCapitalSite, TheGameFindsTheFallbackAddressUnderTheSpellingItWasGiven) {
  using Site = FakeYggdrasil::Site;
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  ygg.set(Site::domain, FakeYggdrasil::refuse());
  ASSERT_EQ(value("auth_probe_endpoint")["mode"], "direct-ip-tls");
  game_does("-Dstandin.agentFetch=true -Djavax.net.ssl.trustStore=" + vexa::test::java_trust_store(ca_file()).string() +
            " -Djavax.net.ssl.trustStorePassword=" + vexa::test::kTrustStorePassword);
  const json running = play();
  ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
  ASSERT_TRUE(wait_exits(1));
  const std::string agent = vexa::test::stand_in_agent_argument(instance);
  EXPECT_TRUE(agent.starts_with("https://VexaCraft.Example:")) << agent;
  EXPECT_EQ(vexa::test::stand_in_agent_fetch(instance), "ok");
}

}  // namespace
