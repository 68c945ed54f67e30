/*
 * Tests parse_servers_dat, which reads a plain or gzip-compressed NBT servers.dat and returns
 * either an error string or an optional ServerRef for the first acceptable community server. It
 * also covers read_servers_dat, read_instance_servers_dat and the community host helpers.
 * Documents are built byte by byte with the test Nbt builder or one_server, or loaded from
 * fixtures written by another NBT writer. The cases pin down the address rules, the size, nesting
 * and list limits, and show that damaged input is an error rather than a crash.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>

#include "catalog_service/nbt_builder.h"
#include "catalog_service/pack_server.h"
#include "catalog_service/servers_dat.h"
#include "community/community.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

using test::Nbt;
using test::one_server;

// Fixtures are found under the directory named by the VEXA_CATALOG_FIXTURES macro.
std::filesystem::path fixture(std::string_view name) { return std::filesystem::path(VEXA_CATALOG_FIXTURES) / name; }

std::string gzip(std::string_view plain) {
  z_stream zs{};
  // 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a zlib wrapper.
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case output size, so a single Z_FINISH call ends the stream; the
  // string is then cut to total_out.
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(ServersDat, ReadsFileWrittenByAnotherNbtWriter) {
  const ServerRef expected{"Вexa — главный", "Play.VexaCraft.example", 25566};
  for (const char* name : {"servers.dat", "servers_gzip.dat"}) {
    const std::string bytes = vexa::test::read_file(fixture(name));
    ASSERT_FALSE(bytes.empty()) << name;
    auto server = parse_servers_dat(bytes);
    ASSERT_TRUE(server) << name << ": " << server.error();
    EXPECT_EQ(*server, expected) << name;
  }
}

TEST(ServersDat, JudgesEachAddress) {
  struct Case {
    std::string name;
    std::string ip;
    std::optional<ServerRef> expected;
  };
  const std::string long_name(100, 'n');
  // A rejected address still parses, with an empty optional as the result. Ports run from 1 to
  // 65535 and may have a leading +, a trailing dot is stripped, and case is kept. The host must be
  // a subdomain of vexacraft.example and may not be an IP or contain NUL or an underscore. A blank
  // name becomes «Сервер сборки», and a long name is cut to 80 bytes without splitting a UTF-8
  // sequence. Invalid bytes become U+FFFD.
  const Case cases[] = {
      {"A", "a.vexacraft.example:25565", ServerRef{"A", "a.vexacraft.example", 25565}},
      {"A", "a.vexacraft.example:+25565", ServerRef{"A", "a.vexacraft.example", 25565}},
      {"A", "a.vexacraft.example", ServerRef{"A", "a.vexacraft.example", std::nullopt}},
      {"A", "a.vexacraft.example.", ServerRef{"A", "a.vexacraft.example", std::nullopt}},
      {"A", "A.VEXACRAFT.EXAMPLE", ServerRef{"A", "A.VEXACRAFT.EXAMPLE", std::nullopt}},
      {"A", "a.vexacraft.example:0", std::nullopt},
      {"A", "a.vexacraft.example:99999", std::nullopt},
      {"A", "a.vexacraft.example:abc", std::nullopt},
      {"A", ":25565", std::nullopt},
      {"A", "vexacraft.example", std::nullopt},
      {"A", ".vexacraft.example", std::nullopt},
      {"A", "a.vexacraft.example.evil.com", std::nullopt},
      {"A", "1.2.3.4:25565", std::nullopt},
      {"A", "[::1]:25565", std::nullopt},
      {"A", std::string("evil.com\0.vexacraft.example", 27), std::nullopt},
      {"A", "a_b.vexacraft.example", std::nullopt},
      {"A", std::string(242, 'a') + ".vexacraft.example", std::nullopt},  // 260 bytes, host over 253
      {"A", "", std::nullopt},
      {"", "a.vexacraft.example", ServerRef{"Сервер сборки", "a.vexacraft.example", std::nullopt}},
      {" \t ", "a.vexacraft.example", ServerRef{"Сервер сборки", "a.vexacraft.example", std::nullopt}},
      {long_name, "a.vexacraft.example", ServerRef{std::string(80, 'n'), "a.vexacraft.example", std::nullopt}},
      {std::string(90, 'x') + "\xD0\xB6", "a.vexacraft.example",
       ServerRef{std::string(80, 'x'), "a.vexacraft.example", std::nullopt}},
      {"\xFF"
       "A\xC3",
       "a.vexacraft.example",
       ServerRef{"\xEF\xBF\xBD"
                 "A\xEF\xBF\xBD",
                 "a.vexacraft.example", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto server = parse_servers_dat(one_server(c.name, c.ip));
    ASSERT_TRUE(server) << c.ip << ": " << server.error();
    EXPECT_EQ(*server, c.expected) << c.ip;
  }
  // Addresses of 260 and 261 bytes whose hosts (251 and 252 bytes) would both pass.
  const std::string suffix = ".vexacraft.example";
  // suffix is 18 bytes, so 233 a's make a 251-byte host. With the 9-byte ":+0025565" the address
  // is 260 bytes and is accepted, leading zeros and all. One more a gives 261 bytes, which is
  // refused, so the whole address is capped at 260.
  const std::string host260 = std::string(251 - suffix.size(), 'a') + suffix;
  auto at_limit = parse_servers_dat(one_server("A", host260 + ":+0025565"));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(*at_limit, (ServerRef{"A", host260, 25565}));
  auto over_limit = parse_servers_dat(one_server("A", "a" + host260 + ":+0025565"));
  ASSERT_TRUE(over_limit);
  EXPECT_FALSE(*over_limit);
}

TEST(ServersDat, ForeignServerIsPassedOverAndLaterDamageIsNotRead) {
  // The list claims 3 entries, but garbage follows the second. The foreign server is skipped and
  // reading stops at the first community server.
  const std::string doc = Nbt()
                              .root()
                              .servers(3)
                              .server("Foreign", "mc.example.com")
                              .server("Ours", "play.vexacraft.example:25570")
                              .raw("\x63 garbage that is never read")
                              .bytes();
  auto server = parse_servers_dat(doc);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(*server, (ServerRef{"Ours", "play.vexacraft.example", 25570}));
}

TEST(ServersDat, LaterKeyWinsAndOtherEntriesAreSkipped) {
  // A servers tag that is not a list and an unrelated list are skipped. In the chosen entry, ip
  // and name appear several times with mixed types, and the result takes the final string value of
  // each.
  const std::string doc = Nbt()
                              .root()
                              .tag(test::kString, "servers")
                              .str("not a list")
                              .tag(test::kList, "other")
                              .u8(test::kCompound)
                              .i32(1)
                              .end()
                              .servers(1)
                              .string_entry("ip", "first.example.com")
                              .tag(test::kInt, "name")
                              .i32(5)
                              .tag(test::kIntArray, "ip")
                              .i32(2)
                              .i32(1)
                              .i32(2)
                              .string_entry("ip", "b.vexacraft.example")
                              .string_entry("name", "B")
                              .end()
                              .end()
                              .bytes();
  auto server = parse_servers_dat(doc);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(*server, (ServerRef{"B", "b.vexacraft.example", std::nullopt}));
}

TEST(ServersDat, UnusableListsGiveNone) {
  std::string many = Nbt().root().servers(501).bytes();
  for (int i = 0; i < 501; ++i) many += Nbt().server("S", "s.vexacraft.example").bytes();
  std::string most = Nbt().root().servers(500).bytes();
  for (int i = 0; i < 500; ++i) most += Nbt().server("S", "s.vexacraft.example").bytes();
  // 501 entries give none, while 500 still find the server. An empty, negative-count or
  // string-typed list gives none, as does having no list. Neither long document closes its root,
  // yet both read without error.
  const std::pair<std::string, bool> cases[] = {
      {many, false},
      {most, true},
      {Nbt().root().servers(0).end().bytes(), false},
      {Nbt().root().servers(-1).end().bytes(), false},
      {Nbt().root().servers(1, test::kString).str("s.vexacraft.example").end().bytes(), false},
      {Nbt().root().end().bytes(), false},
  };
  for (const auto& [doc, found] : cases) {
    auto server = parse_servers_dat(doc);
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(server->has_value(), found);
  }
}

// A root entry that nests compounds `depth` deep (the entry itself the first) before the list.
std::string nested(int depth) {
  Nbt n;
  n.root();
  // Each compound is closed before the server list, so the depth limit covers the whole document,
  // not only the path to the list.
  for (int i = 0; i < depth; ++i) n.tag(test::kCompound, "c");
  for (int i = 0; i < depth; ++i) n.end();
  return n.bytes() + Nbt().servers(1).server("S", "s.vexacraft.example").end().bytes();
}

TEST(ServersDat, NestingStopsAt32Levels) {
  auto ok = parse_servers_dat(nested(32));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(*ok);
  auto deep = parse_servers_dat(nested(33));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("deeper than 32"), std::string::npos) << deep.error();
}

TEST(ServersDat, BrokenDocumentsAreErrorsNotCrashes) {
  struct Case {
    std::string bytes;
    std::string error;  // a part of the description
  };
  // Each case is matched by a fragment of its error. A negative length is reported as a bad
  // length, while 0x7fffffff running past the end is reported as truncation. A list longer than
  // 100000 and the tag ids 13 and 200 are refused. The gzip magic followed by bad data reports
  // gzip.
  const Case cases[] = {
      {"", "empty"},
      {std::string(kServersDatMaxBytes + 1, '\n'), "larger than"},
      {Nbt().tag(test::kList, "").bytes(), "root tag is 9"},
      {Nbt().root().bytes(), "truncated"},
      {Nbt().root().tag(test::kByteArray, "b").i32(-1).bytes(), "bad length -1"},
      {Nbt().root().tag(test::kByteArray, "b").i32(0x7fffffff).bytes(), "truncated"},
      {Nbt().root().tag(test::kLongArray, "b").i32(0x7fffffff).bytes(), "truncated"},
      {Nbt().root().tag(test::kList, "l").u8(test::kByte).i32(100001).bytes(), "bad length 100001"},
      {Nbt().root().tag(test::kList, "l").u8(13).i32(1).bytes(), "unknown tag id 13"},
      {Nbt().root().u8(200).str("x").bytes(), "unknown tag id 200"},
      {Nbt().root().servers(2).server("A", "a.example.com").string_entry("ip", "b").bytes(), "truncated"},
      {Nbt().root().servers(1).string_entry("name", "A").u8(test::kString).u16(10).raw("ab").bytes(), "truncated"},
      {std::string("\x1f\x8b\x08\x00garbage", 12), "gzip"},
      {std::string("\x1f\x8b"), "gzip"},
  };
  for (const auto& c : cases) {
    auto r = parse_servers_dat(c.bytes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_FALSE(read_servers_dat(c.bytes));
  }
}

TEST(ServersDat, EveryTruncationIsAnErrorUntilTheServerIsRead) {
  const std::string doc = vexa::test::read_file(fixture("servers.dat"));
  const std::string gz = vexa::test::read_file(fixture("servers_gzip.dat"));
  bool found_once = false;
  // Every prefix must fail until the community server's element is complete; found_once confirms
  // that this point is reached.
  for (std::size_t len = 0; len < doc.size(); ++len) {
    auto r = parse_servers_dat(std::string_view(doc).substr(0, len));
    if (r) {
      // Only possible once the community server's element is complete.
      ASSERT_TRUE(*r) << len;
      found_once = true;
    }
  }
  EXPECT_TRUE(found_once);
  // A gzip prefix always fails, since the stream or its trailer is incomplete.
  for (std::size_t len = 0; len < gz.size(); ++len)
    EXPECT_FALSE(parse_servers_dat(std::string_view(gz).substr(0, len))) << len;
}

TEST(ServersDat, DamagedGzipIsRefused) {
  const std::string doc = one_server("A", "a.vexacraft.example");
  std::string bad_crc = gzip(doc);
  // The gzip trailer is a CRC-32 followed by the input size, four bytes each, so size - 6 lies
  // inside the CRC.
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  auto r = parse_servers_dat(bad_crc);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("damaged"), std::string::npos) << r.error();
  auto good = parse_servers_dat(gzip(doc));
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(*good);
}

// Exactly `size` bytes: padding in a byte array before the server list.
std::string document_of_size(std::size_t size) {
  const std::string head = Nbt().root().tag(test::kByteArray, "pad").bytes();
  const std::string tail = Nbt().servers(1).server("S", "s.vexacraft.example").end().bytes();
  // 4 is the byte array's length field, written separately after head; size must exceed head,
  // length and tail together.
  const std::size_t pad = size - head.size() - 4 - tail.size();
  return head + Nbt().i32(static_cast<std::int32_t>(pad)).bytes() + std::string(pad, '\0') + tail;
}

TEST(ServersDat, SizeLimitIsEightMebibytesPlainAndDecompressed) {
  const std::string exact = document_of_size(kServersDatMaxBytes);
  ASSERT_EQ(exact.size(), kServersDatMaxBytes);
  EXPECT_TRUE(read_servers_dat(exact));
  EXPECT_TRUE(read_servers_dat(gzip(exact)));
  const std::string over = document_of_size(kServersDatMaxBytes + 1);
  EXPECT_FALSE(read_servers_dat(over));
  // The compressed input is small, but the limit applies to the decompressed size.
  auto bomb = parse_servers_dat(gzip(over));
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().find("decompresses to more than"), std::string::npos) << bomb.error();
}

// Lists of empty or fixed-width elements cost nothing per element: a file full of them
// (which would take hours one element at a time) is read at once.
TEST(ServersDat, ZeroWidthAndHugeListsCannotStallTheReader) {
  Nbt n;
  n.root();
  // 100,000 lists of 100,000 empty elements each, in half a mebibyte.
  n.tag(test::kList, "nested").u8(test::kList).i32(100000);
  for (int i = 0; i < 100000; ++i) n.u8(test::kEnd).i32(100000);
  n.tag(test::kList, "bytes").u8(test::kByte).i32(100000).raw(std::string(100000, '\0'));
  // Then empty-element lists of eight bytes each up to the size limit.
  while (n.bytes().size() < kServersDatMaxBytes - 64) n.tag(test::kList, "").u8(test::kEnd).i32(100000);
  const std::string doc = n.servers(1).server("S", "s.vexacraft.example").end().bytes();
  ASSERT_LE(doc.size(), kServersDatMaxBytes);
  auto r = parse_servers_dat(doc);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
}

TEST(ServersDat, InstanceFile) {
  vexa::test::TempDir dir;
  // A missing file, an oversize file and a directory named servers.dat each give none; a valid
  // file gives its server.
  EXPECT_FALSE(read_instance_servers_dat(dir.path()));
  vexa::test::write_file(dir / "servers.dat", one_server("A", "a.vexacraft.example:25565"));
  EXPECT_EQ(read_instance_servers_dat(dir.path()), (ServerRef{"A", "a.vexacraft.example", 25565}));
  vexa::test::write_file(dir / "servers.dat", document_of_size(kServersDatMaxBytes + 1));
  EXPECT_FALSE(read_instance_servers_dat(dir.path()));
  std::filesystem::remove(dir / "servers.dat");
  std::filesystem::create_directory(dir / "servers.dat");
  EXPECT_FALSE(read_instance_servers_dat(dir.path()));
}

TEST(CommunityServers, HostRuleFilterAndPresets) {
  // Spaces and trailing dots are trimmed and case is ignored, but a label must come before
  // .vexacraft.example, so evilvexacraft.example fails.
  EXPECT_TRUE(is_community_host(" Play.VexaCraft.Example.. "));
  EXPECT_FALSE(is_community_host("vexacraft.example"));
  EXPECT_FALSE(is_community_host(".vexacraft.example"));
  EXPECT_FALSE(is_community_host("evilvexacraft.example"));
  EXPECT_FALSE(is_community_host(""));

  // The filter returns the server with its host normalized. It refuses hosts with spaces, NUL,
  // slashes or percent signs, as well as localhost and IPs.
  EXPECT_EQ(filter_community_server(ServerRef{"A", " Play.VexaCraft.example. ", 1}),
            (ServerRef{"A", "Play.VexaCraft.example", 1}));
  const std::string hosts[] = {"localhost",
                               "1.2.3.4",
                               "a.vexacraft.example.evil.com",
                               "a b.vexacraft.example",
                               std::string("evil.com\0.vexacraft.example", 27),
                               "evil.com/.vexacraft.example",
                               "evil.com%00.vexacraft.example"};
  for (const auto& host : hosts) EXPECT_FALSE(filter_community_server(ServerRef{"A", host, std::nullopt})) << host;
  EXPECT_FALSE(filter_community_server(std::nullopt));

  // The pack id is trimmed before lookup. Every preset row's host passes the community rule, and
  // its pack id maps back to that host.
  auto preset = server_preset_for_pack("  Vexa_Survival ");
  ASSERT_TRUE(preset);
  EXPECT_EQ(*preset, (ServerRef{"Выживание", "survival.vexacraft.example", std::nullopt}));
  for (const auto& row : community::kServerPresets) {
    EXPECT_TRUE(is_community_host(row.host)) << row.host;
    EXPECT_EQ(server_preset_for_pack(row.pack_id)->host, row.host);
  }
  EXPECT_FALSE(server_preset_for_pack("unknown-pack"));
}

}  // namespace
}  // namespace vexa::catalog
