// Play with "close" after launch, and a Java that speaks or starts only after the
// launcher has gone.
#include "shell/play_host.h"

namespace {

using namespace vexa::test::play;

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

}  // namespace
