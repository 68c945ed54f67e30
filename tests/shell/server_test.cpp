// server_ping through the real test host: the addresses it refuses before any look-up,
// how its arguments are read, and pings that hang holding back no other command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/community.h"
#include "shell/host_calls.h"
#include "support/fake_status_server.h"

namespace {

using nlohmann::json;
using vexa::test::invoke;
using vexa::test::TestHost;

// The reply server_ping gives for a refused or unreachable server: ok, online false, every other
// field null and the error text.
json offline(const std::string& error) {
  return json{{"ok", true},
              {"value",
               {{"online", false},
                {"playersOnline", nullptr},
                {"playersMax", nullptr},
                {"version", nullptr},
                {"motd", nullptr},
                {"latencyMs", nullptr},
                {"error", error}}}};
}

// Addresses the command refuses still answer ok, as an offline status with a reason, not as a
// command error.
TEST(ServerPingCommand, RefusedAddressesAnswerAsStatuses) {
  TestHost host;
  const std::string domain(vexa::community::kDomain);
  const std::string bad = "Некорректный адрес сервера";
  const std::string foreign = "Проверка доступна только для серверов *." + domain;
  struct Case {
    json args;
    std::string error;
  };
  // An underscore, a space or a port in the host is bad, and so is the long case: 254 minus the
  // domain's length minus one letters, a dot and the domain make 254 characters in all. Spaces and
  // trailing dots are trimmed first, so " \t. " is empty and bad while " mc.example.org... " is
  // judged foreign; the bare domain, a leading dot and an IP are not names under it.
  const std::vector<Case> cases = {
      {{{"host", ""}}, bad},
      {{{"host", " \t. "}}, bad},
      {{{"host", "mc_1." + domain}}, bad},
      {{{"host", "mc 1." + domain}}, bad},
      {{{"host", "mc." + domain + ":25565"}}, bad},
      {{{"host", std::string(254 - domain.size() - 1, 'a') + "." + domain}}, bad},
      {{{"host", "mc.example.org"}, {"port", 25565}}, foreign},
      {{{"host", " mc.example.org... "}}, foreign},
      {{{"host", domain + "."}, {"port", nullptr}}, foreign},
      {{{"host", "." + domain}}, foreign},
      {{{"host", "127.0.0.1"}}, foreign},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(host, "server_ping", c.args), offline(c.error)) << c.args.dump();

  // Called from the "settings" source, the command is refused outright instead of being run.
  auto refused = invoke(host, "server_ping", {{"host", "mc.example.org"}}, "settings");
  EXPECT_EQ(refused["error"]["title"], "Неизвестный источник вызова");

  struct Rejected {
    json args;
    std::string text;
  };
  // Malformed arguments never reach the command: the host answers 400 with text naming the key;
  // port 65536 does not fit the port type and a string port has the wrong type, so only the prefix
  // is compared.
  const std::vector<Rejected> rejected = {
      {json::object(), "invalid args `host` for command `server_ping`: command server_ping missing required key host"},
      {{{"host", "a"}, {"port", 65536}}, "invalid args `port` for command `server_ping`: "},
      {{{"host", "a"}, {"port", "25565"}}, "invalid args `port` for command `server_ping`: "},
  };
  for (const auto& r : rejected) {
    auto answer = host.invoke(json{{"cmd", "server_ping"}, {"args", r.args}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << r.args.dump();
    EXPECT_TRUE(answer->body.starts_with(r.text)) << answer->body;
  }
}

// A hundred pings to a server that takes the connection and never answers are all in
// flight at once (each waits out its four seconds), and a quick command answers before
// any of them: a command that waits on the network holds back no other.
TEST(ServerPingCommand, AQuickCommandAnswersWhileAHundredPingsHang) {
  using namespace std::chrono_literals;
  constexpr std::size_t kPings = 100;
  vexa::test::FakeStatusServer silent;
  silent.reply({{}, 0ms, false});
  const std::string server = "silent." + std::string(vexa::community::kDomain);
  // --connect-to maps the community name on port 25565 to the fake server's local port, so no real
  // look-up is made.
  TestHost host({"--connect-to", server + ":25565:127.0.0.1:" + std::to_string(silent.port())});

  std::atomic<std::size_t> answered{0};
  std::vector<std::thread> pings;
  for (std::size_t i = 0; i < kPings; ++i) {
    pings.emplace_back([&] {
      auto status = invoke(host, "server_ping", {{"host", server}, {"port", 25565}});
      // Each ping ends only by its own 4000 ms timeout, with that message as the offline error.
      EXPECT_EQ(status["value"]["error"], "Таймаут ответа сервера (4000 мс)") << status.dump();
      ++answered;
    });
  }
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Polls for up to 20 s until all hundred connections have reached the server, so they are in
  // flight together.
  while (silent.requests().size() < kPings && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(silent.requests().size(), kPings) << "every ping reached the server";
  EXPECT_EQ(answered.load(), 0u) << "the pings still wait for their answers";

  auto info = invoke(host, "app_info");
  EXPECT_EQ(info["ok"], true) << info.dump();
  // app_info answered while no ping had yet returned, so it did not queue behind them.
  EXPECT_EQ(answered.load(), 0u) << "app_info waited for pings to end";
  for (auto& t : pings) t.join();
  EXPECT_EQ(answered.load(), kPings);
}

}  // namespace
