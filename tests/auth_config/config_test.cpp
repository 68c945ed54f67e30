/*
 * Tests load_auth_config, which reads auth_config.json from a data folder, falls back to defaults,
 * repairs certain stored values and then applies AUTH_* environment overrides. It also tests the
 * helpers that tell whether an address names the game server or the community site. Each case
 * writes the file, loads it, and checks both the returned AuthConfig and whether the file was
 * rewritten. A rewritten file is compared as parsed JSON against serialize_auth_config, while a
 * file left alone must match byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth_config/auth_config.h"
#include "community/community.h"
#include "support/env_var.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::auth {
namespace {

namespace fs = std::filesystem;
using test::EnvVar;

// Built once before any test and used as the expected value wherever the loader falls back.
const AuthConfig kDefaults = default_auth_config();

// No AUTH_* variable of the machine running the tests leaks into a case.
class AuthConfigTest : public ::testing::Test {
 protected:
  EnvVar site{"AUTH_SITE_URL", nullptr};
  EnvVar yggdrasil{"AUTH_YGGDRASIL_URL", nullptr};
  EnvVar ip{"AUTH_FALLBACK_IP", nullptr};
  EnvVar proxy{"AUTH_PROXY_SITE_URL", nullptr};
  test::TempDir dir;
  // Every test gets a fresh TempDir, so the file starts missing unless a test writes it.
  fs::path file() const { return dir / "auth_config.json"; }
  std::string read() const { return test::read_file(file()); }
};

TEST_F(AuthConfigTest, DefaultsAreTheCommunityAddressesAndAreWrittenWhenTheFileIsMissing) {
  EXPECT_EQ(kDefaults.site_url, community::kSiteUrl);
  EXPECT_EQ(kDefaults.yggdrasil_url, std::string(community::kSiteUrl) + "/api/yggdrasil");
  EXPECT_EQ(kDefaults.fallback_ip, std::string(community::kFallbackIp));
  EXPECT_EQ(kDefaults.proxy_site_url, std::string(community::kProxySiteUrl));

  // This folder does not exist yet, so the load must create both levels before writing the
  // defaults.
  const fs::path nested = dir / "new" / "data";
  EXPECT_EQ(load_auth_config(nested), kDefaults);
  // The new file is indented by two spaces, keeps the key order siteUrl, yggdrasilUrl, fallbackIp,
  // proxySiteUrl, has no trailing newline and holds the community constants checked above.
  EXPECT_EQ(test::read_file(nested / "auth_config.json"),
            "{\n  \"siteUrl\": \"https://vexacraft.example\",\n"
            "  \"yggdrasilUrl\": \"https://vexacraft.example/api/yggdrasil\",\n"
            "  \"fallbackIp\": \"203.0.113.10\",\n"
            "  \"proxySiteUrl\": \"https://proxy.vexacraft.example\"\n}");
}

TEST_F(AuthConfigTest, StoredFilesAreReadRepairedOrLeftAlone) {
  struct Case {
    const char* name;
    std::string stored;
    AuthConfig expected;
    bool rewritten;
  };
  // Another site with no fallback address and no proxy, the expected result of several cases.
  const AuthConfig other{"https://auth.other.example", "https://auth.other.example/api/yggdrasil", std::nullopt,
                         std::nullopt};
  // A stored address that points to the game server replaces the whole config with the defaults
  // and rewrites the file. So does the community site with its fallback and proxy missing or null,
  // where those two are filled from the defaults. Bad JSON, a repeated key, a missing required
  // key, a wrong type or a five-value array give the defaults and leave the file untouched.
  // Trailing slashes are trimmed in memory only, an unknown key like "x" is ignored, and arrays of
  // two or four values are read by position.
  const std::vector<Case> cases = {
      {"another site without optional values stays as it is",
       R"({"siteUrl":"https://auth.other.example","yggdrasilUrl":"https://auth.other.example/api/yggdrasil"})", other,
       false},
      {"the game server's name in any case, inside a longer address",
       R"({"siteUrl":"https://PLAY.VexaCraft.example:8443/x","yggdrasilUrl":"https://a.example","fallbackIp":"1.2.3.4"})",
       kDefaults, true},
      {"the game server's address text",
       R"({"siteUrl":"https://a.example","yggdrasilUrl":"http://203.0.113.20:25565/api"})", kDefaults, true},
      {"the community site with its optional values missing or null",
       R"({"siteUrl":"https://www.vexacraft.example","yggdrasilUrl":"https://www.vexacraft.example/api/yggdrasil","fallbackIp":null})",
       AuthConfig{"https://www.vexacraft.example", "https://www.vexacraft.example/api/yggdrasil", kDefaults.fallback_ip,
                  kDefaults.proxy_site_url},
       true},
      {"trailing slashes are dropped, the file is not rewritten for them",
       R"({"siteUrl":"https://auth.other.example//","yggdrasilUrl":"https://auth.other.example/api/yggdrasil/","x":[1]})",
       other, false},
      {"an array of two texts", R"(["https://auth.other.example","https://auth.other.example/api/yggdrasil"])", other,
       false},
      {"an array of four values",
       R"(["https://auth.other.example","https://auth.other.example/api/yggdrasil","10.0.0.1",null])",
       AuthConfig{other.site_url, other.yggdrasil_url, "10.0.0.1", std::nullopt}, false},
      {"invalid JSON", R"({"siteUrl":)", kDefaults, false},
      {"a key given twice",
       R"({"siteUrl":"https://a.example","siteUrl":"https://b.example","yggdrasilUrl":"https://a.example"})", kDefaults,
       false},
      {"a required key missing", R"({"siteUrl":"https://auth.other.example"})", kDefaults, false},
      {"a wrong type", R"({"siteUrl":"https://a.example","yggdrasilUrl":"https://a.example","fallbackIp":7})",
       kDefaults, false},
      {"an array of five values", R"(["a","b",null,null,null])", kDefaults, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so every case starts from its own stored text.
    test::write_file(file(), c.stored);
    EXPECT_EQ(load_auth_config(dir.path()), c.expected);
    if (c.rewritten) {
      EXPECT_EQ(nlohmann::json::parse(read()), nlohmann::json::parse(serialize_auth_config(c.expected).dump()));
    } else {
      EXPECT_EQ(read(), c.stored);
    }
  }
}

// Each case starts from the defaults file and sets only its listed variables.
TEST_F(AuthConfigTest, EnvironmentOverridesComeAfterTheRepairs) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    AuthConfig expected;
  };
  const std::string site = "https://auth.other.example";
  const std::vector<Case> cases = {
      {"a site with blanks and a slash, no Yggdrasil address",
       {{"AUTH_SITE_URL", "  https://auth.other.example/ "}},
       AuthConfig{site, site + "/api/yggdrasil", kDefaults.fallback_ip, kDefaults.proxy_site_url}},
      {"an empty Yggdrasil variable keeps the stored address",
       {{"AUTH_SITE_URL", "https://auth.other.example"}, {"AUTH_YGGDRASIL_URL", ""}},
       AuthConfig{site, kDefaults.yggdrasil_url, kDefaults.fallback_ip, kDefaults.proxy_site_url}},
      {"a site of a slash or of blanks changes nothing", {{"AUTH_SITE_URL", "/"}}, kDefaults},
      {"blanks", {{"AUTH_SITE_URL", " \t "}}, kDefaults},
      {"a Yggdrasil address of its own",
       {{"AUTH_SITE_URL", "https://auth.other.example"}, {"AUTH_YGGDRASIL_URL", " https://ygg.other.example/ "}},
       AuthConfig{site, "https://ygg.other.example", kDefaults.fallback_ip, kDefaults.proxy_site_url}},
      {"empty fallback and proxy switch those routes off",
       {{"AUTH_FALLBACK_IP", ""}, {"AUTH_PROXY_SITE_URL", " / "}},
       AuthConfig{kDefaults.site_url, kDefaults.yggdrasil_url, std::nullopt, std::nullopt}},
      {"fallback keeps slashes, proxy loses them",
       {{"AUTH_FALLBACK_IP", " 10.0.0.9/ "}, {"AUTH_PROXY_SITE_URL", "https://p.example//"}},
       AuthConfig{kDefaults.site_url, kDefaults.yggdrasil_url, "10.0.0.9/", "https://p.example"}},
      {"a value that is not UTF-8 counts as not set", {{"AUTH_SITE_URL", "https://\xff.example"}}, kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(file(), serialize_auth_config(kDefaults).dump());
    // vars is destroyed at the end of each iteration, taking that case's EnvVar objects with it.
    std::vector<std::unique_ptr<EnvVar>> vars;
    for (const auto& [name, value] : c.env) vars.push_back(std::make_unique<EnvVar>(name, value));
    EXPECT_EQ(load_auth_config(dir.path()), c.expected);
    // An override reaches the file only when the load writes it for another reason.
    EXPECT_EQ(load_auth_config(dir.path()), c.expected);
    // The file is compared as parsed JSON, so only its values matter; they must still be the
    // defaults the case started from.
    EXPECT_EQ(nlohmann::json::parse(read()), nlohmann::json::parse(serialize_auth_config(kDefaults).dump()));
  }
}

// Unlike the previous test, the file is missing here, so the load writes it with the override
// applied: an empty AUTH_FALLBACK_IP becomes a null fallbackIp.
TEST_F(AuthConfigTest, OverridesReachTheFileWhenItIsCreated) {
  EnvVar fallback("AUTH_FALLBACK_IP", "");
  load_auth_config(dir.path());
  EXPECT_EQ(nlohmann::json::parse(read())["fallbackIp"], nullptr);
}

TEST(AuthConfigRules, GameServerAndCommunitySiteTests) {
  // The game-server check trims the text, ignores letter case and matches the server's host name
  // inside a longer address. It also matches the server's IP with port 25565 under any scheme, but
  // not the same IP on port 25566 or the community site.
  EXPECT_TRUE(points_to_game_server("  https://Play.VexaCraft.Example/api "));
  EXPECT_TRUE(points_to_game_server("tcp://203.0.113.20:25565"));
  EXPECT_FALSE(points_to_game_server("https://203.0.113.20:25566"));
  EXPECT_FALSE(points_to_game_server("https://vexacraft.example"));

  // The community check needs a scheme and accepts a www prefix, a port and a path in any case;
  // the proxy host and bare or malformed text fail.
  EXPECT_TRUE(is_community_site(" https://VEXACRAFT.example:8443/path "));
  EXPECT_TRUE(is_community_site("http://www.vexacraft.example"));
  EXPECT_FALSE(is_community_site("https://proxy.vexacraft.example"));
  EXPECT_FALSE(is_community_site("vexacraft.example"));
  EXPECT_FALSE(is_community_site("not an address"));
}

}  // namespace
}  // namespace vexa::auth
