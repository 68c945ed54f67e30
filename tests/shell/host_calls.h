#pragma once
// Commands through the test host as the page sends them, with the host's outside
// requests routed to the fake network.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/test_host.h"
#include "support/fake_network.h"

namespace vexa::test {

// The test host's options that send its requests to `net` and trust its authority.
inline std::vector<std::string> network_args(const FakeNetwork& net) {
  std::vector<std::string> args;
  for (const auto& route : net.overrides().connect_to) args.insert(args.end(), {"--connect-to", route});
  args.insert(args.end(), {"--ca-file", net.ca_file().string()});
  return args;
}

// The envelope of one command; the call itself must be answered with 200.
inline nlohmann::json invoke(const TestHost& host, const std::string& cmd,
                             const nlohmann::json& args = nlohmann::json::object(), const std::string& window = "") {
  auto r = host.invoke(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), window);
  EXPECT_TRUE(r);
  if (!r) return nlohmann::json();
  EXPECT_EQ(r->status, 200) << r->body;
  return nlohmann::json::parse(r->body);
}

}  // namespace vexa::test
