#include "mc_version/version_file.h"

#include <gtest/gtest.h>

namespace vexa::mc_version {
namespace {

TEST(VersionFile, FileWithOnlyIdReadsWithDefaults) {
  auto f = read_version_json(R"({"id":"1.20.1"})");
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->id, "1.20.1");
  EXPECT_TRUE(f->libraries.empty());
  EXPECT_TRUE(f->downloads.empty());
  EXPECT_FALSE(f->inheritsFrom || f->clientVersion || f->mainClass || f->minecraftArguments || f->arguments ||
               f->assetIndex || f->assets || f->type || f->logging || f->javaVersion || f->replace);
}

TEST(VersionFile, AcceptedShapes) {
  // Nulls of optional records, skipped keys of any shape, empty argument objects.
  auto f = read_version_json(R"({
    "id": "x", "inheritsFrom": null, "logging": null, "replace": null, "arguments": null,
    "unknown": {"nested": [1, {"a": null}], "a": "b"}, "complianceLevel": 1,
    "javaVersion": {"majorVersion": 17, "component": "java-runtime-gamma"},
    "assetIndex": {"id": "5", "sha1": "s", "size": 1, "url": "u"}
  })");
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_FALSE(f->inheritsFrom || f->logging || f->replace || f->arguments);
  EXPECT_EQ(f->javaVersion->majorVersion, 17u);
  EXPECT_FALSE(f->assetIndex->totalSize);

  auto args = read_version_json(R"({"id":"x","arguments":{}})");
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->arguments->game.empty() && args->arguments->jvm.empty());

  auto kinds = read_version_json(R"({"id":"x","arguments":{"game":[1,true,{"value":"v"},"s"]}})");
  ASSERT_TRUE(kinds);
  ASSERT_EQ(kinds->arguments->game.size(), 4u);
  EXPECT_TRUE(kinds->arguments->game[0].is_number());
  EXPECT_TRUE(kinds->arguments->game[3].is_string());

  auto lib = read_version_json(R"({"id":"x","libraries":[{"name":"g:a:v"}]})");
  ASSERT_TRUE(lib);
  const auto& l = lib->libraries.at(0);
  EXPECT_FALSE(l.downloads || l.natives || l.rules || l.url || l.checksums || l.extract);

  auto empty_artifact = read_version_json(R"({"id":"x","libraries":[{"name":"g:a:v","downloads":{"artifact":{}}}]})");
  ASSERT_TRUE(empty_artifact);
  EXPECT_EQ(*empty_artifact->libraries[0].downloads->artifact, DownloadArtifact{});

  auto no_client = read_version_json(R"({"id":"x","logging":{"client":null}})");
  ASSERT_TRUE(no_client);
  EXPECT_FALSE(no_client->logging->client);

  // A map keeps the later of two equal keys; a skipped value may repeat keys.
  auto twice = read_version_json(R"({"id":"x","downloads":{"client":{"url":"a"},"client":{"url":"b"}},
                                     "other":{"k":1,"k":2}})");
  ASSERT_TRUE(twice) << twice.error().text();
  EXPECT_EQ(twice->downloads.at("client").url, "b");

  EXPECT_TRUE(read_version_json(" {\"id\":\"x\"} \n\t"));
}

TEST(VersionFile, RefusedShapesNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"mainClass":"m"})", "missing field `id`"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":"x","libraries":null})", "invalid type: null, expected a sequence at `libraries`"},
      {R"({"id":"x","downloads":null})", "invalid type: null, expected a map at `downloads`"},
      {R"({"id":"x","arguments":{"game":null}})", "invalid type: null, expected a sequence at `arguments.game`"},
      {R"({"id":"x","libraries":[{"url":"u"}]})", "missing field `name` at `libraries[0]`"},
      {R"({"id":"x","downloads":{"client":{"size":-1}}})",
       "invalid value: integer `-1`, expected u64 at `downloads.client.size`"},
      {R"({"id":"x","downloads":{"client":{"size":1.5}}})",
       "invalid type: floating point `1.5`, expected u64 at `downloads.client.size`"},
      {R"({"id":"x","downloads":{"client":{"size":"1"}}})",
       "invalid type: string \"1\", expected u64 at `downloads.client.size`"},
      {R"({"id":"x","javaVersion":{}})", "missing field `majorVersion` at `javaVersion`"},
      {R"({"id":"x","javaVersion":{"majorVersion":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at `javaVersion.majorVersion`"},
      {R"({"id":"x","assetIndex":{"id":"5","sha1":"s","size":1}})", "missing field `url` at `assetIndex`"},
      {R"({"id":"x","assetIndex":{}})", "missing field `id` at `assetIndex`"},
      {R"({"id":"x","logging":{"client":{"argument":"a"}}})", "missing field `file` at `logging.client`"},
      {R"({"id":"x","libraries":[{"name":"g:a:v","rules":[{"os":{}}]}]})",
       "missing field `action` at `libraries[0].rules[0]`"},
      {R"({"id":"x","libraries":[{"name":"g:a:v","rules":[{"action":"allow","features":{"f":1}}]}]})",
       "invalid type: integer `1`, expected a boolean at `libraries[0].rules[0].features.f`"},
      {R"({"id":"x","libraries":[{"name":"g","name":"h"}]})", "duplicate field `name` at `libraries[0]`"},
      {R"(["x"])", "invalid type: sequence, expected struct RawVersionJson"},
      {R"({"id":"x","javaVersion":[17]})", "invalid type: sequence, expected struct JavaVersionRef at `javaVersion`"},
  };
  for (const auto& c : cases) {
    auto f = read_version_json(c.text);
    ASSERT_FALSE(f) << c.text;
    EXPECT_EQ(f.error().text(), c.error) << c.text;
  }
}

TEST(VersionFile, TextAfterTheObjectAndBadUtf8Fail) {
  for (const char* text : {"{\"id\":\"x\"} x", "{\"id\":\"x\"}{}", "{\"id\":\"\xff\"}"}) {
    auto f = read_version_json(text);
    ASSERT_FALSE(f) << text;
    EXPECT_NE(f.error().text().find("line"), std::string::npos) << f.error().text();
  }
}

}  // namespace
}  // namespace vexa::mc_version
