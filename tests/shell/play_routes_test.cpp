// Play: what the game is handed — no file holds the token, the authentication server on
// every route, the options Java picks up by itself.
#include "shell/play_host.h"

namespace {

using namespace vexa::test::play;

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
