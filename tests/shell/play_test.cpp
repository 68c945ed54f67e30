// Play: a game started signed in, its crash, an agent that fails its checks, the window
// while it runs, and two launchers on one data folder.
#include "shell/play_host.h"

namespace {

using namespace vexa::test::play;

TEST_F(PlayHost, GameStartsSignedInWithTheWholeCommandLineAndReportsItsExit) {
  // The injector is offered with the real agent's digest, so its check passes and only the missing
  // sign-in can stop the first Play.
  serve_injector(agent_digest());
  // Without an account nothing starts.
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}}),
            json::parse(R"({"code":"no-profile","title":"Требуется вход в аккаунт",
              "message":"Войдите под логином/email и паролем вашего аккаунта перед запуском игры.",
              "hint":"Откройте окно входа в левой нижней панели."})"));
  // The refusal comes before the pack changes state, so not a single pack:state event has been
  // sent.
  EXPECT_TRUE(statuses().empty());

  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const std::string token = access_token();
  // joinServer is what adds --quickPlayMultiplayer with the host from description_server,
  // survival.vexacraft.example.
  const json running = play({{"joinServer", true}});
  ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
  // The reply already says running while the game may still be starting; wait_exits then counts
  // the game:event payloads.
  EXPECT_EQ(running["value"]["status"], "running");
  ASSERT_TRUE(wait_exits(1));

  // The stand-in game exits at once: "started" still comes first.
  EXPECT_EQ(game_events(), (std::vector<json>{json{{"packKey", kKey}, {"state", "started"}},
                                              json{{"packKey", kKey}, {"state", "exited"}, {"exitCode", 0}}}));
  // The pack goes back to ready after the game's exit, so the list of statuses is compared only
  // once that event has come.
  ASSERT_TRUE(
      stream->wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "ready"; }));
  EXPECT_EQ(statuses(), (Strings{"checking", "downloading", "launching", "running", "ready"}));
  const auto progress = stream->payloads("pack:progress");
  ASSERT_FALSE(progress.empty());
  // The last progress event is the launch stage, with every byte and file counter at zero and no
  // way to cancel.
  EXPECT_EQ(progress.back(), json::parse(R"({"packKey":")" + kKey + R"(","operation":"play","stage":"launch",
    "label":"Запуск Minecraft...","bytesDone":0,"bytesTotal":0,"filesDone":0,"filesTotal":0,"speed":0,"cancellable":false})"));

  const std::string shared = (gamedata / "shared").string();
  // The launcher's own version from app_info is what -Dminecraft.launcher.version carries.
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
  // The class path is the one library followed by the version's client jar, joined with ':'.
  const std::string class_path =
      shared + "/libraries/com/mojang/lib0-1.20.1/1.0/lib0-1.20.1-1.0.jar:" + shared + "/versions/1.20.1/1.20.1.jar";
  // The game gets the profile name Player_alex, not the login alex, and kUuid without its dashes:
  // 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 becomes 0f1e2d3c4b5a69788796a5b4c3d2e1f0.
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
  // The settings held -Dstandin.note="два слова"; the JVM got it as one argument without the
  // quotes, so extraJvmArgs is split on spaces outside quotes.
  EXPECT_EQ(vexa::test::stand_in_jvm_arguments(instance), jvm);
  EXPECT_EQ(vexa::test::stand_in_class_path(instance), class_path);
  EXPECT_EQ(vexa::test::stand_in_arguments(instance), game);
  // With every site answering, the agent is pointed at the Yggdrasil URL itself (the domain
  // route).
  EXPECT_EQ(vexa::test::stand_in_agent_argument(instance), ygg.yggdrasil_url());
  EXPECT_EQ(vexa::test::read_file(gamedata / "shared" / "versions" / "1.20.1" / "natives" / "liblwjgl.so"),
            "native code");

  // The game's output in the console, the token masked everywhere.
  Strings lines;
  // Only entries with scope minecraft are the game's own output; each becomes "level message" for
  // the lookups below.
  for (const auto& e : stream->payloads("logs:entry"))
    if (e["scope"] == "minecraft")
      lines.push_back(e["level"].get<std::string>() + " " + e["message"].get<std::string>());
  // The game prints its session with the token in it, and the console shows the mask in its place;
  // the last line is the launcher's own note of the exit code.
  for (const std::string& line :
       {std::string("info Stand-in game for Player_alex"), std::string("info Session <скрыто> ready"),
        std::string("info windows line"), std::string("warn stand-in warning"),
        std::string("info Процесс Minecraft (") + kKey + ") завершился с кодом Some(0)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // No event of any kind carries the token, and neither does the launcher's log file.
  for (const auto& e : stream->events()) EXPECT_EQ(e.dump().find(token), std::string::npos) << e.dump();
  EXPECT_EQ(vexa::test::read_file(host->data() / "VexaLauncher" / "logs" / "launcher.log").find(token),
            std::string::npos);
  // A clean exit leaves no crash report, so the command answers ok with a null value.
  EXPECT_EQ(invoke("pack_latest_crash_report", {{"packKey", kKey}}), json::parse(R"({"ok":true,"value":null})"));
}

TEST_F(PlayHost, CrashWhileRunningIsReportedAndNothingElseRunsOnThePack) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  game_does("-Dstandin.crash=boom -Dstandin.exit=1 -Dstandin.waitFor=stop -Dstandin.badutf8=true");
  ASSERT_TRUE(play()["ok"].get<bool>());
  // While the game waits, both an install and a second Play on the same pack are refused with the
  // same title.
  EXPECT_EQ(error("pack_install", {{"packKey", kKey}})["title"], "Игра уже запущена");
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}})["title"], "Игра уже запущена");
  // TearDown would write stop too, but the crash report is only checked after the exit, so the
  // game is released here.
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(1));

  const auto exited = game_events().back();
  EXPECT_EQ(exited["exitCode"], 1);
  // The report's text and path travel in the exited event itself, besides being kept for
  // pack_latest_crash_report.
  EXPECT_EQ(exited["crashReport"], "---- Minecraft Crash Report ----\n// boom\n");
  EXPECT_EQ(exited["crashReportPath"], (instance / "crash-reports" / "crash-boom-client.txt").string());
  const json report = value("pack_latest_crash_report", {{"packKey", kKey}});
  EXPECT_EQ(report["fileName"], "crash-boom-client.txt");
  EXPECT_EQ(report["content"], "---- Minecraft Crash Report ----\n// boom\n");
  // modifiedAt is a UTC timestamp, ending in Z.
  EXPECT_TRUE(report["modifiedAt"].get<std::string>().ends_with("Z"));

  // Bad bytes in the output did not silence the rest of it.
  bool after_bad = false;
  // The line the game printed after the bad bytes still reached the console, so reading went on
  // past them.
  for (const auto& e : stream->payloads("logs:entry")) after_bad |= e["message"] == "after bad bytes";
  EXPECT_TRUE(after_bad);

  // Once the game has ended the pack is free again; an account the server refused is not.
  ygg.revoke_all();
  // After revoke_all the stored session is refused by the server: still no-profile, but with the
  // expired-session title instead of the never-signed-in one.
  EXPECT_EQ(error("pack_play", {{"packKey", kKey}}),
            json::parse(R"({"code":"no-profile","title":"Сессия аккаунта истекла",
              "message":"Войдите повторно с паролем выбранного аккаунта перед запуском игры.",
              "hint":"Откройте окно входа в левой нижней панели."})"));
}

TEST_F(PlayHost, AgentThatFailsItsChecksStartsNothing) {
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  // The offered digest is not the agent's, so the downloaded jar fails its sha256 check and Play
  // ends with an integrity error.
  serve_injector(std::string(64, '0'));
  auto mismatch = error("pack_play", {{"packKey", kKey}});
  EXPECT_EQ(mismatch["code"], "integrity");
  EXPECT_EQ(mismatch["title"], "Ошибка контрольной суммы authlib-injector");
  // The same error is kept as the pack's lastError, equal to the command's reply.
  ASSERT_TRUE(
      stream->wait_for([](const json& e) { return e["event"] == "pack:state" && e["payload"]["status"] == "error"; }));
  EXPECT_EQ(stream->payloads("pack:state").back()["lastError"], mismatch);

  // A download address that never stops sending.
  ygg.serve_site(kInjectorPath,
                 {200, json{{"downloadUrl", "https://cdn.example/injector.jar"}, {"sha256", agent_digest()}}.dump()});
  net.handle("https://cdn.example/injector.jar", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/java-archive", [](std::size_t, httplib::DataSink& sink) {
      // Each call writes 64 KiB and the sink is never ended, so the download stops only at the
      // launcher's 32 MiB limit: 512 such pieces.
      const std::string piece(64 * 1024, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  // The launcher takes in its whole limit of 32 MiB before it gives up: on a busy machine
  // that alone can outlast the time an ordinary answer is given.
  auto sent =
      host->invoke(json{{"cmd", "pack_play"}, {"args", {{"packKey", kKey}}}}.dump(), "", std::chrono::minutes(2));
  // The call above is given two minutes rather than the helper's usual wait, for the reason in the
  // comment above it.
  ASSERT_TRUE(sent);
  const json endless = json::parse(sent->body)["error"];
  EXPECT_EQ(endless["code"], "download-failed");
  EXPECT_EQ(endless["title"], "Ошибка загрузки authlib-injector");

  // Neither failure started a game, wrote the game's arguments or left the agent jar in the shared
  // folder.
  EXPECT_TRUE(game_events().empty());
  EXPECT_FALSE(vexa::test::stand_in_arguments(instance));
  EXPECT_FALSE(fs::exists(gamedata / "shared" / "authlib-injector.jar"));
}

// afterLaunch "hide" hides the main window while the game runs; window_becomes polls __test_window
// every 20 ms for up to 30 s.
TEST_F(PlayHost, WindowHidesOrStaysWhileTheGameRunsAndComesBackWhenItEnds) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  game_does("-Dstandin.waitFor=stop");

  after_launch("hide");
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(1));
  // Hidden means not visible and not minimized either.
  EXPECT_TRUE(window_becomes({{"visible", false}, {"minimized", false}}));
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(1));
  EXPECT_TRUE(window_becomes({{"visible", true}, {"minimized", false}}));

  // "keep" leaves the window as the player had it, and brings it back at the exit.
  fs::remove(instance / "stop");
  // With "keep" the window the player minimized before Play stays minimized while the game runs,
  // yet at the exit it is shown and restored.
  after_launch("keep");
  value("window_minimize");
  ASSERT_TRUE(play()["ok"].get<bool>());
  // The count includes the first run's start, so this waits for the second one.
  ASSERT_TRUE(wait_starts(2));
  EXPECT_EQ(value("__test_window")["minimized"], true);
  vexa::test::write_file(instance / "stop", "");
  ASSERT_TRUE(wait_exits(2));
  EXPECT_TRUE(window_becomes({{"visible", true}, {"minimized", false}}));
}
// Two launchers on one data folder (the player opened it again while the first game's
// Java was still starting) play the same pack: both games run.
TEST_F(PlayHost, TwoLaunchersOnOneDataFolderBothRunTheSamePack) {
  serve_injector(agent_digest());
  value("auth_login", {{"login", "alex"}, {"password", "Pa55-alex"}});
  const fs::path gate = host->data() / "go";
  // The wrapper holds the first Java until gate exists, yet the game already counts as started, so
  // the second launcher comes while that JVM has not read its arguments.
  use_java_that(waits_for(gate));
  ASSERT_TRUE(play()["ok"].get<bool>());
  ASSERT_TRUE(wait_starts(1));

  // A second host on the same data folder with its own event stream; its catalog must list the
  // same pack.
  TestHost second(ygg.host_args(), "", host->data());
  EventStream second_stream(second);
  ASSERT_EQ(vexa::test::invoke(second, "catalog_load")["value"]["packs"][0]["key"], kKey);
  // The second launcher accepts Play although the first one's game is running; the "already
  // running" refusal of the crash test is within one launcher.
  const json running = vexa::test::invoke(second, "pack_play", {{"packKey", kKey}});
  ASSERT_TRUE(running["ok"].get<bool>()) << running.dump();
  vexa::test::write_file(gate, "");

  // The first game's exit is awaited through this host's events, the second's through its own
  // stream; both must end with code 0.
  const auto exited = [](const json& e) { return e["event"] == "game:event" && e["payload"]["state"] == "exited"; };
  ASSERT_TRUE(wait_exits(1));
  ASSERT_TRUE(second_stream.wait_for(exited, std::chrono::seconds(60)));
  const json expected = {{"packKey", kKey}, {"state", "exited"}, {"exitCode", 0}};
  EXPECT_EQ(game_events().back(), expected);
  EXPECT_EQ(second_stream.payloads("game:event").back(), expected);
}

}  // namespace
