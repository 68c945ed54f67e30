// The game's own name file: what it holds and what it refuses to hold.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "game_launcher/hosts_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
// Failures name the entry, not its bytes.
void PrintTo(const HostAddress& entry, std::ostream* out) { *out << entry.address << ' ' << entry.host; }
}  // namespace vexa::platform

namespace vexa::game {
namespace {

using platform::HostAddress;
using Hosts = std::vector<HostAddress>;
using Names = std::vector<std::string>;

// Look-ups answered from tables; every question is noted.
struct Tables {
  std::map<std::string, platform::SrvTarget> srv;
  std::map<std::string, Names> addresses;
  mutable Names asked;
  NameLookups lookups() const {
    return {.srv = [this](const std::string& name) -> std::optional<platform::SrvTarget> {
              asked.push_back("srv " + name);
              auto it = srv.find(name);
              return it == srv.end() ? std::nullopt : std::optional(it->second);
            },
            .addresses =
                [this](const std::string& host) {
                  asked.push_back("a " + host);
                  auto it = addresses.find(host);
                  return it == addresses.end() ? Names{} : it->second;
                }};
  }
};

TEST(HostsFile, TheGameServersNamesAreTheOnesTheGameLooksUp) {
  Tables dns;
  dns.srv["_minecraft._tcp.survival.vexacraft.example"] = {"node7.hosting.example", 25570};
  dns.srv["_minecraft._tcp.tech.vexacraft.example"] = {"tech.vexacraft.example", 25565};
  struct Case {
    catalog::ServerRef server;
    Names names;
  };
  const std::vector<Case> cases = {
      {{"s", "survival.vexacraft.example", std::nullopt}, {"survival.vexacraft.example", "node7.hosting.example"}},
      {{"s", "survival.vexacraft.example", 25565}, {"survival.vexacraft.example", "node7.hosting.example"}},
      // With a port of its own the game asks for no SRV record.
      {{"s", "survival.vexacraft.example", 25570}, {"survival.vexacraft.example"}},
      {{"s", "tech.vexacraft.example", std::nullopt}, {"tech.vexacraft.example"}},
      {{"s", "other.vexacraft.example", std::nullopt}, {"other.vexacraft.example"}},
      {{"s", "203.0.113.20", std::nullopt}, {}},
      {{"s", "bad name\nwith a break", std::nullopt}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(game_server_names(c.server, dns.lookups()), c.names) << c.server.host;

  dns.addresses["survival.vexacraft.example"] = {"203.0.113.20", "2001:db8::20"};
  dns.addresses["node7.hosting.example"] = {"198.51.100.7"};
  dns.asked.clear();
  EXPECT_EQ(
      name_file_entries({}, {"survival.vexacraft.example", "gone.example", "node7.hosting.example"}, dns.lookups()),
      (Hosts{{"survival.vexacraft.example", "203.0.113.20"},
             {"survival.vexacraft.example", "2001:db8::20"},
             {"node7.hosting.example", "198.51.100.7"}}));
  EXPECT_EQ(dns.asked, (Names{"a survival.vexacraft.example", "a gone.example", "a node7.hosting.example"}));
}

// The pack's server, or its SRV target, may be the very name the route pins. The
// system's answer for it would come second in the file and the game would get both
// addresses: the pinned one stays alone, under each spelling the game may ask for.
TEST(HostsFile, APinnedNameIsNotLookedUpAndKeepsThePinnedAddressAlone) {
  Tables dns;
  dns.addresses["vexacraft.example"] = {"203.0.113.99"};
  dns.addresses["VexaCraft.Example"] = {"203.0.113.99"};
  dns.addresses["node7.hosting.example"] = {"198.51.100.7"};
  const Hosts pinned = {{"VexaCraft.example", "127.0.0.2"}};
  EXPECT_EQ(
      name_file_entries(pinned, {"vexacraft.example", "node7.hosting.example", "VexaCraft.Example"}, dns.lookups()),
      (Hosts{{"VexaCraft.example", "127.0.0.2"},
             {"vexacraft.example", "127.0.0.2"},
             {"node7.hosting.example", "198.51.100.7"},
             {"VexaCraft.Example", "127.0.0.2"}}));
  EXPECT_EQ(dns.asked, (Names{"a node7.hosting.example"}));
}

// Java finds a name in the file only as it is spelt there: each name as the game was
// handed it, and in lower case where that differs.
TEST(HostsFile, HoldsOneNameAndAddressALineOrNothing) {
  EXPECT_EQ(jvm_hosts_file_text({{"VexaCraft.example", "127.0.0.2"},
                                 {"play.vexacraft.example", "2001:DB8::0:1"},
                                 {"vexacraft.example", "127.0.0.2"},
                                 {"VEXACRAFT.EXAMPLE", "127.0.0.2"}}),
            "127.0.0.1 localhost\n::1 localhost\n127.0.0.2 VexaCraft.example\n127.0.0.2 vexacraft.example\n"
            "2001:db8::1 play.vexacraft.example\n127.0.0.2 VEXACRAFT.EXAMPLE\n");
  EXPECT_EQ(jvm_hosts_file_text({}), "127.0.0.1 localhost\n::1 localhost\n");
  for (const auto& bad : std::vector<Hosts>{
           {{"vexacraft.example\n203.0.113.66 evil.example", "127.0.0.2"}},
           {{"vexacraft.example evil.example", "127.0.0.2"}},
           {{"vexacraft.example#", "127.0.0.2"}},
           {{"", "127.0.0.2"}},
           {{"a..b", "127.0.0.2"}},
           {{"127.0.0.3", "127.0.0.2"}},
           {{"vexacraft.example", "not-an-address"}},
           {{"vexacraft.example", "127.0.0.2 evil.example"}},
           {{std::string(64, 'a') + ".example", "127.0.0.2"}},
       }) {
    EXPECT_FALSE(jvm_hosts_file_text(bad)) << bad.front().host << " / " << bad.front().address;
  }
}

TEST(HostsFile, IsWrittenWholeAndARefusedOneLeavesNothingBehind) {
  test::TempDir tmp;
  const auto file = tmp / ".vexalauncher" / "hosts";
  ASSERT_TRUE(write_jvm_hosts_file(file, {{"vexacraft.example", "127.0.0.2"}}));
  EXPECT_EQ(test::read_file(file), "127.0.0.1 localhost\n::1 localhost\n127.0.0.2 vexacraft.example\n");
  ASSERT_TRUE(write_jvm_hosts_file(file, {}));
  EXPECT_EQ(test::read_file(file), "127.0.0.1 localhost\n::1 localhost\n");

  const auto other = tmp / "refused" / "hosts";
  auto refused = write_jvm_hosts_file(other, {{"evil example", "127.0.0.2"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::launch_failed);
  EXPECT_FALSE(std::filesystem::exists(other.parent_path()));
}

}  // namespace
}  // namespace vexa::game
