// The SRV choice from answer messages built byte by byte, and address literals.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "platform/dns.h"

namespace vexa::platform {
namespace {

using Bytes = std::vector<unsigned char>;

// Writes a 16-bit value high byte first, as DNS messages store them.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v & 0xFF));
}

// Encodes a dotted name as length-prefixed labels ending in a zero byte, so "a.b" becomes 1 'a' 1
// 'b' 0, and an empty name is the single zero byte of the root.
void put_name(Bytes& b, const std::string& dotted) {
  std::size_t start = 0;
  while (start < dotted.size()) {
    auto dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    b.push_back(static_cast<unsigned char>(dot - start));
    b.insert(b.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  b.push_back(0);
}

// One answer record: its type code and its raw data.
struct Rr {
  unsigned type;
  Bytes data;
};

// SRV record data: priority, a fixed weight of 5, port and target name; 33 is the SRV record type.
Rr srv(unsigned port, const std::string& target, unsigned priority = 0) {
  Bytes d;
  put16(d, priority);
  put16(d, 5);
  put16(d, port);
  put_name(d, target);
  return {33, d};
}

// A response to one SRV question with the given answers, each owned by the question's
// name through a compression pointer.
Bytes answer(const std::vector<Rr>& records) {
  // The header holds ID 0x1234, response flags 0x8180, one question, one answer per record and no
  // authority or additional records. Its 12 bytes put the question name at offset 12, which is
  // where each answer's pointer 0xC00C points.
  Bytes b;
  put16(b, 0x1234);
  put16(b, 0x8180);
  put16(b, 1);
  put16(b, static_cast<unsigned>(records.size()));
  put16(b, 0);
  put16(b, 0);
  put_name(b, "_minecraft._tcp.play.example");
  put16(b, 33);
  put16(b, 1);
  for (const auto& r : records) {
    put16(b, 0xC00C);
    put16(b, r.type);
    put16(b, 1);
    put16(b, 0);
    // The TTL is 32 bits, written as halves 0 and 300.
    put16(b, 300);
    put16(b, static_cast<unsigned>(r.data.size()));
    b.insert(b.end(), r.data.begin(), r.data.end());
  }
  return b;
}

TEST(Dns, FirstSrvRecordWithPortAndTargetInAnswerOrder) {
  Bytes cname;
  put_name(cname, "elsewhere.example");
  struct Case {
    std::string name;
    std::vector<Rr> records;
    std::optional<SrvTarget> want;
  };
  // In "others skipped", the CNAME (type 5), the port-0 record and the empty target are passed
  // over. The first usable record, b, wins even though a has the lower priority, so priority is
  // not used.
  const std::vector<Case> cases = {
      {"one record", {srv(25570, "mc.play.example")}, SrvTarget{"mc.play.example", 25570}},
      {"others skipped",
       {{5, cname},
        srv(0, "zero.play.example"),
        srv(25566, ""),
        srv(25567, "b.play.example", 9),
        srv(25568, "a.play.example", 1)},
       SrvTarget{"b.play.example", 25567}},
      {"none usable", {srv(0, "zero.play.example")}, std::nullopt},
      {"no answers", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_srv_target(answer(c.records)), c.want) << c.name;

  Bytes cut = answer({srv(25570, "mc.play.example")});
  // Dropping the last 6 bytes cuts into the final record's target name, and a truncated message
  // yields nullopt.
  cut.resize(cut.size() - 6);
  EXPECT_EQ(first_srv_target(cut), std::nullopt);
  EXPECT_EQ(first_srv_target(Bytes{}), std::nullopt);
}

TEST(Dns, AddressLiteralsResolveToThemselves) {
  auto v4 = resolve_tcp("127.0.0.1", 25565);
  ASSERT_TRUE(v4) << v4.error();
  ASSERT_EQ(v4->size(), 1u);
  // A literal resolves to a single IPv4 address whose port and address are in network byte order.
  const auto* in = reinterpret_cast<const sockaddr_in*>(&v4->front().storage);
  EXPECT_EQ(in->sin_family, AF_INET);
  EXPECT_EQ(ntohs(in->sin_port), 25565);
  EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);
  // A name containing spaces fails to resolve.
  EXPECT_FALSE(resolve_tcp("bad host name", 1));
}

// The text omits the port, and IPv6 comes out lower-case with zero groups compressed; a
// default-constructed address gives empty text.
TEST(Dns, AddressTextIsTheStandardFormOfTheAddressAlone) {
  for (const auto& [literal, text] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.2", "127.0.0.2"}, {"::1", "::1"}, {"2001:DB8:0:0::7", "2001:db8::7"}}) {
    auto found = resolve_tcp(literal, 443);
    ASSERT_TRUE(found && !found->empty()) << literal;
    EXPECT_EQ(address_text(found->front()), text);
  }
  EXPECT_EQ(address_text(SocketAddress{}), "");
}

TEST(Dns, LocalAddressesAreLoopbackLinkLocalAndUnspecified) {
  struct Case {
    std::string literal;
    bool local;
  };
  // Local means loopback (all of 127/8 and ::1), link-local (169.254/16 and fe80::) or
  // unspecified, including the same IPv4 ranges mapped into IPv6; private ranges and fec0:: are
  // not local.
  const std::vector<Case> cases = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"169.254.169.254", true},
      {"0.0.0.0", true},
      {"::1", true},
      {"fe80::1", true},
      {"::", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:169.254.1.1", true},
      {"203.0.113.7", false},
      {"10.0.0.5", false},
      {"192.168.1.10", false},
      {"169.255.0.1", false},
      {"126.255.255.255", false},
      {"2001:db8::7", false},
      {"::ffff:203.0.113.7", false},
      {"fec0::1", false},
  };
  for (const auto& c : cases) {
    auto found = resolve_tcp(c.literal, 25565);
    ASSERT_TRUE(found && found->size() == 1u) << c.literal;
    EXPECT_EQ(is_local_address(found->front()), c.local) << c.literal;
  }
}

}  // namespace
}  // namespace vexa::platform
