// server_ping through the real test host: the addresses it refuses before any look-up,
// and how its arguments are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/community.h"
#include "shell/host_calls.h"

namespace {

using nlohmann::json;
using vexa::test::invoke;
using vexa::test::TestHost;

json offline(const std::string& error) {
  return json{{"ok", true},
              {"value",
               {{"online", false}, {"playersOnline", nullptr}, {"playersMax", nullptr}, {"version", nullptr},
                {"motd", nullptr}, {"latencyMs", nullptr}, {"error", error}}}};
}

TEST(ServerPingCommand, RefusedAddressesAnswerAsStatuses) {
  TestHost host;
  const std::string domain(vexa::community::kDomain);
  const std::string bad = "Некорректный адрес сервера";
  const std::string foreign = "Проверка доступна только для серверов *." + domain;
  struct Case {
    json args;
    std::string error;
  };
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

  auto refused = invoke(host, "server_ping", {{"host", "mc.example.org"}}, "settings");
  EXPECT_EQ(refused["error"]["title"], "Неизвестный источник вызова");

  struct Rejected {
    json args;
    std::string text;
  };
  const std::vector<Rejected> rejected = {
      {json::object(),
       "invalid args `host` for command `server_ping`: command server_ping missing required key host"},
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

}  // namespace
