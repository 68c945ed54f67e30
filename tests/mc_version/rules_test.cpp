/*
 * Checks rules_allow and collect_arguments. rules_allow decides whether a rule list lets a library
 * or argument through for a set of enabled features and a platform. collect_arguments uses the
 * same rules to flatten a list of argument entries into strings. Each rule case runs on the
 * shipped Windows description and on linux_host, whose system version is set so that version
 * patterns have something to search.
 */
#include "mc_version/rules.h"

#include <gtest/gtest.h>

namespace vexa::mc_version {
namespace {

using platform::Platform;

// The Linux description with a kernel-style version string. The Windows description is used as
// shipped, and the cases show its version matched by "^10\\." and "0\\.0".
Platform linux_host() {
  Platform p = platform::linux_x64_platform();
  p.rule_os_version = "6.1.0-18-amd64";
  return p;
}

// Parses a JSON rule list; a parse failure is recorded and gives an empty list, which the first
// case shows is allowed.
std::vector<LibraryRule> rules(const char* text) {
  auto r = json::read_text<std::vector<LibraryRule>>(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : std::vector<LibraryRule>{};
}

TEST(Rules, LastMatchingRuleDecidesOnEachPlatform) {
  struct Case {
    const char* rules;
    std::vector<std::string> features;
    bool windows;
    bool linux;
  };
  // Traced: for allow then disallow-windows, both rules match on Windows and the last one,
  // disallow, wins, while on Linux only the allow matches. When no rule matches the answer is
  // disallow, so an osx-only allow refuses both platforms. Action and OS names are compared
  // case-sensitively, so "Allow" and "Windows" match nothing. An invalid pattern such as "(" does
  // not block its rule.
  const Case cases[] = {
      {"[]", {}, true, true},
      {R"([{"action":"allow"}])", {}, true, true},
      {R"([{"action":"disallow"}])", {}, false, false},
      {R"([{"action":"Allow"}])", {}, false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", {}, false, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", {}, true, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", {}, false, true},
      {R"([{"action":"allow","os":{"name":"Windows"}}])", {}, false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", {}, true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", {}, false, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", {}, true, false},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", {}, true, true},
      // Architecture: only x64 matches.
      {R"([{"action":"allow","os":{"arch":"x86"}}])", {}, false, false},
      {R"([{"action":"allow","os":{"arch":"x64"}}])", {}, true, true},
      {R"([{"action":"allow","os":{}}])", {}, true, true},
      // Version patterns are searched in the system version, not anchored.
      {R"([{"action":"allow","os":{"version":"^10\\."}}])", {}, true, false},
      {R"([{"action":"allow","os":{"version":"0\\.0"}}])", {}, true, false},
      {R"([{"action":"allow","os":{"version":"^6\\.1"}}])", {}, false, true},
      {R"([{"action":"allow","os":{"version":"("}}])", {}, true, true},
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", {}, true, false},
      // Features: each named one must be enabled exactly when the map says true.
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", {}, false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", {"has_custom_resolution"}, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", {}, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", {"has_custom_resolution"}, false, false},
      {R"([{"action":"allow","features":{"a":true,"b":true}}])", {"a"}, false, false},
      {R"([{"action":"allow","features":{}}])", {}, true, true},
      {R"([{"action":"allow","os":{"name":"windows"},"features":{"a":true}}])", {"a"}, true, false},
  };
  const Platform linux = linux_host();
  for (const auto& c : cases) {
    const auto list = rules(c.rules);
    EXPECT_EQ(rules_allow(list, c.features, platform::windows_x64_platform()), c.windows) << "windows: " << c.rules;
    EXPECT_EQ(rules_allow(list, c.features, linux), c.linux) << "linux: " << c.rules;
  }
}

TEST(Rules, CollectArgumentsKeepsOrderAndPlaceholders) {
  // Plain strings pass through with their placeholders untouched, and a conditional entry adds its
  // value only when its rules allow. A value list drops its non-string items such as 3. Top-level
  // numbers, null, booleans and bare arrays add nothing, and neither does an entry without a value
  // or with a non-string value.
  auto entries = json::read_text<std::vector<json::Value>>(R"([
    "--username", "${auth_player_name}",
    {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-Dwin"},
    {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": ["-Dlin1", "-Dlin2"]},
    {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
     "value": ["--width", "${resolution_width}", 3, "--height", "${resolution_height}"]},
    {"rules": "not a list", "value": "-Dbad-rules-string"},
    {"rules": null, "value": "-Dbad-rules-null"},
    {"rules": [{"os": {"name": "osx"}}], "value": "-Dbad-rule-without-action"},
    {"rules": [], "value": "-Dempty-rules"},
    {"value": "-Dno-rules"},
    {"rules": [{"action": "disallow"}], "value": "-Drefused"},
    {"rules": [{"action": "allow"}]},
    {"value": 7},
    42, null, true, ["-Dlist-entry"],
    "-cp", "${classpath}"
  ])");
  ASSERT_TRUE(entries);
  // Entries whose rules are not a list, are null, hold a rule without an action, or are empty or
  // missing are let through on both platforms. Input order is kept throughout.
  const std::vector<std::string> common_tail = {"-Dbad-rules-string", "-Dbad-rules-null", "-Dbad-rule-without-action",
                                                "-Dempty-rules",      "-Dno-rules",       "-cp",
                                                "${classpath}"};
  // Appends the tail shared by both platforms to the platform-specific head.
  auto expect = [&](std::vector<std::string> head) {
    head.insert(head.end(), common_tail.begin(), common_tail.end());
    return head;
  };
  EXPECT_EQ(collect_arguments(*entries, {}, platform::windows_x64_platform()),
            expect({"--username", "${auth_player_name}", "-Dwin"}));
  // On Linux with the resolution feature enabled, the two Linux flags and the sized arguments
  // appear in source order, without the dropped 3.
  EXPECT_EQ(collect_arguments(*entries, {"has_custom_resolution"}, linux_host()),
            expect({"--username", "${auth_player_name}", "-Dlin1", "-Dlin2", "--width", "${resolution_width}",
                    "--height", "${resolution_height}"}));
}

}  // namespace
}  // namespace vexa::mc_version
