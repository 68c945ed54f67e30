#include <gtest/gtest.h>

#include <string>

#include "catalog_service/pack_info.h"

namespace vexa::catalog {
namespace {

constexpr const char* kMinimal = R"({"schemaVersion":1,"id":"p","name":"P","version":"1.0","minecraft":"1.20.1",)"
                                 R"("loader":{"type":"vanilla"},"manifestUrl":"https://github.com/o/p/m.json"})";

// The minimal description with `extra` spliced in as further members.
std::string with(const std::string& extra) {
  std::string s = kMinimal;
  s.insert(s.size() - 1, "," + extra);
  return s;
}

TEST(PackInfoJson, MinimalDescriptionTakesDefaultsAndWritesAllKeys) {
  auto info = json::read_text<PackInfoJson>(kMinimal);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->summary, "");
  EXPECT_FALSE(info->cover);
  EXPECT_EQ(info->recommended_memory_mb, 8192u);
  EXPECT_FALSE(info->min_memory_mb);
  EXPECT_FALSE(info->server);
  EXPECT_EQ(info->news, "ForLauncher/news.json");
  EXPECT_EQ(to_json(*info).dump(),
            R"({"schemaVersion":1,"id":"p","name":"P","summary":"","description":"","cover":null,)"
            R"("version":"1.0","minecraft":"1.20.1","loader":{"type":"vanilla"},"recommendedMemoryMb":8192,)"
            R"("minMemoryMb":null,"manifestUrl":"https://github.com/o/p/m.json","server":null,)"
            R"("news":"ForLauncher/news.json"})");
}

TEST(PackInfoJson, FullDescriptionRoundTrips) {
  const std::string full = R"({"schemaVersion":1,"id":"p","name":"P","summary":"s","description":"d","cover":"c.png",)"
                           R"("version":"1.0","minecraft":"1.20.1","loader":{"type":"forge","version":"47.2.0"},)"
                           R"("recommendedMemoryMb":0,"minMemoryMb":4294967295,"manifestUrl":"https://github.com/m",)"
                           R"("server":{"name":"A","host":"a.vexacraft.example","port":25565},"news":""})";
  auto info = json::read_text<PackInfoJson>(full);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(to_json(*info).dump(), full);
  auto again = json::read_text<PackInfoJson>(to_json(*info).dump(2));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *info);
}

TEST(PackInfoJson, StrictReaderRefusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {with(R"("recommendedMemoryMb":8192.0)"),
       "invalid type: floating point `8192.0`, expected u32 at `recommendedMemoryMb`"},
      {with(R"("recommendedMemoryMb":-1)"), "invalid value: integer `-1`, expected u32 at `recommendedMemoryMb`"},
      {with(R"("recommendedMemoryMb":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at `recommendedMemoryMb`"},
      {with(R"("recommendedMemoryMb":"8192")"), "invalid type: string \"8192\", expected u32 at `recommendedMemoryMb`"},
      {with(R"("recommendedMemoryMb":null)"), "invalid type: null, expected u32 at `recommendedMemoryMb`"},
      {with(R"("summary":null)"), "invalid type: null, expected a string at `summary`"},
      {with(R"("news":null)"), "invalid type: null, expected a string at `news`"},
      {R"({"schemaVersion":1,"id":null})", "invalid type: null, expected a string at `id`"},
      {R"({"id":"p","name":"P"})", "missing field `schemaVersion`"},
      {R"({"schemaVersion":1,"id":"p","name":"P","version":"1","minecraft":"1","loader":{"type":"vanilla"}})",
       "missing field `manifestUrl`"},
      // A key given twice, at every level.
      {with(R"("id":"q")"), "duplicate field `id`"},
      {with(R"("server":{"name":"A","host":"h","host":"i"})"), "duplicate field `host`"},
      {R"({"loader":{"type":"forge","type":"fabric","version":"1"}})", "duplicate field `type`"},
      {with(R"("unknown":{"deep":[{"k":1,"k":1}]})"), "duplicate field `k`"},
      {with(R"("server":{"name":"A","host":"h","port":70000})"),
       "invalid value: integer `70000`, expected u16 at `server.port`"},
      {with(R"("server":{"name":"A","host":"h","port":-1})"),
       "invalid value: integer `-1`, expected u16 at `server.port`"},
      {R"(null)", "invalid type: null, expected struct PackInfoJson"},
      {R"("pack")", "invalid type: string \"pack\", expected struct PackInfoJson"},
  };
  for (const auto& c : cases) {
    auto info = json::read_text<PackInfoJson>(c.text);
    ASSERT_FALSE(info) << c.text;
    EXPECT_EQ(info.error().text(), c.error) << c.text;
  }
}

TEST(PackInfoJson, TrailingTextFailsTheWholeText) {
  for (std::string tail : {" {}", " x", "\n[1]", ","}) {
    auto info = json::read_text<PackInfoJson>(std::string(kMinimal) + tail);
    ASSERT_FALSE(info) << tail;
    EXPECT_NE(info.error().text().find("line "), std::string::npos) << info.error().text();
  }
  EXPECT_TRUE(json::read_text<PackInfoJson>(std::string(" \n") + kMinimal + "\r\n\t "));
}

TEST(PackInfoJson, OptionalsAcceptNullAndExtraKeysAreIgnored) {
  auto info = json::read_text<PackInfoJson>(
      with(R"("cover":null,"minMemoryMb":null,"server":null,"other":[1,{"a":null}],"recommendedMemoryMb":0)"));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(info->cover);
  EXPECT_FALSE(info->min_memory_mb);
  EXPECT_FALSE(info->server);
  EXPECT_EQ(info->recommended_memory_mb, 0u);
}

TEST(Loader, TaggedForm) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: reading fails with `error`
    const char* error;
  };
  const Case cases[] = {
      {R"({"type":"vanilla"})", R"({"type":"vanilla"})", nullptr},
      {R"({"version":"1.2","type":"vanilla","x":1})", R"({"type":"vanilla"})", nullptr},
      {R"({"version":"0.15.11","type":"fabric"})", R"({"type":"fabric","version":"0.15.11"})", nullptr},
      {R"({"type":"forge","version":"47.2.0","extra":true})", R"({"type":"forge","version":"47.2.0"})", nullptr},
      {R"({"type":"neoforge","version":"21.1.1"})", R"({"type":"neoforge","version":"21.1.1"})", nullptr},
      {R"(["fabric","0.16"])", R"({"type":"fabric","version":"0.16"})", nullptr},
      {R"({"type":"forge"})", nullptr, "missing field `version`"},
      {R"({"version":"1"})", nullptr, "missing field `type`"},
      {R"({"type":"Forge","version":"1"})", nullptr,
       "unknown variant `Forge`, expected one of `vanilla`, `fabric`, `forge`, `neoforge` at `type`"},
      {R"({"type":"quilt","version":"1"})", nullptr,
       "unknown variant `quilt`, expected one of `vanilla`, `fabric`, `forge`, `neoforge` at `type`"},
      {R"({"type":1})", nullptr, "invalid type: integer `1`, expected a string at `type`"},
      {R"({"type":"fabric","version":15})", nullptr, "invalid type: integer `15`, expected a string at `version`"},
      {R"(null)", nullptr, "invalid type: null, expected internally tagged enum Loader"},
      {R"("forge")", nullptr, "invalid type: string \"forge\", expected internally tagged enum Loader"},
      {R"(["forge"])", nullptr, "invalid length 0, expected struct variant Loader::Forge with 1 element"},
      {R"(["vanilla","1"])", nullptr, "invalid length 1, expected unit variant Loader::Vanilla"},
  };
  for (const auto& c : cases) {
    auto loader = json::read_text<Loader>(c.text);
    if (c.written) {
      ASSERT_TRUE(loader) << c.text << ": " << loader.error().text();
      EXPECT_EQ(to_json(*loader).dump(), c.written);
    } else {
      ASSERT_FALSE(loader) << c.text;
      EXPECT_EQ(loader.error().text(), c.error);
    }
  }
  auto in_pack = json::read_text<PackInfoJson>(
      R"({"schemaVersion":1,"id":"p","name":"P","version":"1","minecraft":"1","loader":null,"manifestUrl":"u"})");
  ASSERT_FALSE(in_pack);
  EXPECT_EQ(in_pack.error().text(), "invalid type: null, expected internally tagged enum Loader at `loader`");
}

TEST(ServerRef, PortIsOmittedWhenNone) {
  auto a = json::read_text<ServerRef>(R"({"name":"A","host":"h","extra":1})");
  ASSERT_TRUE(a);
  EXPECT_EQ(to_json(*a).dump(), R"({"name":"A","host":"h"})");
  auto b = json::read_text<ServerRef>(R"({"port":null,"host":"h","name":"A"})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->port);
  auto c = json::read_text<ServerRef>(R"({"name":"A","host":"h","port":0})");
  ASSERT_TRUE(c);
  EXPECT_EQ(to_json(*c).dump(), R"({"name":"A","host":"h","port":0})");
  EXPECT_EQ(to_json(std::optional<ServerRef>{}).dump(), "null");
  auto missing = json::read_text<ServerRef>(R"({"host":"h"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `name`");
}

TEST(PackSourceRef, OptionalIdsAreWrittenAsNull) {
  auto s = json::read_text<PackSourceRef>(
      R"({"repo":"o/p","branch":"main","path":"ForLauncher/pack.json","official":true})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(to_json(*s).dump(), R"({"repo":"o/p","branch":"main","path":"ForLauncher/pack.json","official":true,)"
                                R"("packId":null,"newsPath":null})");
  auto wrong = json::read_text<PackSourceRef>(R"({"repo":"o/p","branch":"main","path":"p","official":"true"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "invalid type: string \"true\", expected a boolean at `official`");
  auto missing = json::read_text<PackSourceRef>(R"({"repo":"o/p","branch":"main","path":"p"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `official`");
}

}  // namespace
}  // namespace vexa::catalog
