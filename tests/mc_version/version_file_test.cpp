/*
 * Checks read_version_json, which reads one version file into a record of typed fields, optional
 * records, maps and raw argument values. It covers the defaults for a file holding only an id and
 * the shapes that are accepted. It also covers refused shapes, whose error text names the dotted
 * JSON path of the fault and the kind of value found. Trailing text and invalid UTF-8 fail with a
 * message that starts with a line and column.
 */
#include "mc_version/version_file.h"

#include <gtest/gtest.h>

namespace vexa::mc_version {
namespace {

TEST(VersionFile, FileWithOnlyIdReadsWithDefaults) {
  // Only id is required; lists and maps default to empty and every optional field to absent.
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
  // Null for an optional record reads as absent, keys the reader does not know are skipped
  // whatever their shape, and an asset index without totalSize leaves that field empty.
  EXPECT_FALSE(f->inheritsFrom || f->logging || f->replace || f->arguments);
  EXPECT_EQ(f->javaVersion->majorVersion, 17u);
  EXPECT_FALSE(f->assetIndex->totalSize);

  // An empty arguments object gives two empty lists.
  auto args = read_version_json(R"({"id":"x","arguments":{}})");
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->arguments->game.empty() && args->arguments->jvm.empty());

  // Argument lists keep raw JSON values of any kind, in order, so rules can be applied to them
  // later.
  auto kinds = read_version_json(R"({"id":"x","arguments":{"game":[1,true,{"value":"v"},"s"]}})");
  ASSERT_TRUE(kinds);
  ASSERT_EQ(kinds->arguments->game.size(), 4u);
  EXPECT_TRUE(kinds->arguments->game[0].is_number());
  EXPECT_TRUE(kinds->arguments->game[3].is_string());

  // A library with only a name has every optional part absent.
  auto lib = read_version_json(R"({"id":"x","libraries":[{"name":"g:a:v"}]})");
  ASSERT_TRUE(lib);
  const auto& l = lib->libraries.at(0);
  EXPECT_FALSE(l.downloads || l.natives || l.rules || l.url || l.checksums || l.extract);

  // An empty artifact object equals a default-constructed DownloadArtifact.
  auto empty_artifact = read_version_json(R"({"id":"x","libraries":[{"name":"g:a:v","downloads":{"artifact":{}}}]})");
  ASSERT_TRUE(empty_artifact);
  EXPECT_EQ(*empty_artifact->libraries[0].downloads->artifact, DownloadArtifact{});

  // A null client inside logging reads as absent, while logging itself is present.
  auto no_client = read_version_json(R"({"id":"x","logging":{"client":null}})");
  ASSERT_TRUE(no_client);
  EXPECT_FALSE(no_client->logging->client);

  // A map keeps the later of two equal keys; a skipped value may repeat keys.
  auto twice = read_version_json(R"({"id":"x","downloads":{"client":{"url":"a"},"client":{"url":"b"}},
                                     "other":{"k":1,"k":2}})");
  // Repeated field names of a record are refused, as the next test shows; the map tolerates them.
  ASSERT_TRUE(twice) << twice.error().text();
  EXPECT_EQ(twice->downloads.at("client").url, "b");

  // Whitespace around the object is accepted.
  EXPECT_TRUE(read_version_json(" {\"id\":\"x\"} \n\t"));
}

TEST(VersionFile, RefusedShapesNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A null where a list or map is required is refused, unlike null for the optional records above,
  // and a repeated record field is refused with its dotted path. Sizes must be non-negative
  // integers, so -1, 1.5 and a string fail, and majorVersion must fit in 32 unsigned bits, so
  // 4294967296, one past 4294967295, is out of range. Feature values must be booleans, and the
  // whole document must be an object.
  const Case cases[] = {
      {R"({})", "нет обязательного поля «id»"},
      {R"({"mainClass":"m"})", "нет обязательного поля «id»"},
      {R"({"id":"a","id":"b"})", "поле «id» указано дважды"},
      {R"({"id":"x","libraries":null})", "поле «libraries»: ожидается массив, а не null"},
      {R"({"id":"x","downloads":null})", "поле «downloads»: ожидается объект, а не null"},
      {R"({"id":"x","arguments":{"game":null}})", "поле «arguments.game»: ожидается массив, а не null"},
      {R"({"id":"x","libraries":[{"url":"u"}]})", "нет обязательного поля «libraries[0].name»"},
      {R"({"id":"x","downloads":{"client":{"size":-1}}})",
       "поле «downloads.client.size»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное "
       "целое число"},
      {R"({"id":"x","downloads":{"client":{"size":1.5}}})",
       "поле «downloads.client.size»: ожидается неотрицательное целое число, а не дробное число «1.5»"},
      {R"({"id":"x","downloads":{"client":{"size":"1"}}})",
       "поле «downloads.client.size»: ожидается неотрицательное целое число, а не строка «1»"},
      {R"({"id":"x","javaVersion":{}})", "нет обязательного поля «javaVersion.majorVersion»"},
      {R"({"id":"x","javaVersion":{"majorVersion":4294967296}})",
       "поле «javaVersion.majorVersion»: целое число «4294967296» вне допустимого диапазона, ожидается "
       "неотрицательное целое число не больше 4294967295"},
      {R"({"id":"x","assetIndex":{"id":"5","sha1":"s","size":1}})", "нет обязательного поля «assetIndex.url»"},
      {R"({"id":"x","assetIndex":{}})", "нет обязательного поля «assetIndex.id»"},
      {R"({"id":"x","logging":{"client":{"argument":"a"}}})", "нет обязательного поля «logging.client.file»"},
      {R"({"id":"x","libraries":[{"name":"g:a:v","rules":[{"os":{}}]}]})",
       "нет обязательного поля «libraries[0].rules[0].action»"},
      {R"({"id":"x","libraries":[{"name":"g:a:v","rules":[{"action":"allow","features":{"f":1}}]}]})",
       "поле «libraries[0].rules[0].features.f»: ожидается логическое значение («true» или «false»), а не целое число "
       "«1»"},
      {R"({"id":"x","libraries":[{"name":"g","name":"h"}]})", "поле «libraries[0].name» указано дважды"},
      {R"(["x"])", "ожидается объект (файл версии Minecraft), а не массив"},
      {R"({"id":"x","javaVersion":[17]})", "поле «javaVersion»: ожидается объект (версия Java), а не массив"},
  };
  // Each refusal is compared on its whole text.
  for (const auto& c : cases) {
    auto f = read_version_json(c.text);
    ASSERT_FALSE(f) << c.text;
    EXPECT_EQ(f.error().text(), c.error) << c.text;
  }
}

TEST(VersionFile, TextAfterTheObjectAndBadUtf8Fail) {
  // Text after the object, a second object, and a lone 0xff byte, which is never valid UTF-8, are
  // all refused with a position-prefixed message.
  for (const char* text : {"{\"id\":\"x\"} x", "{\"id\":\"x\"}{}", "{\"id\":\"\xff\"}"}) {
    auto f = read_version_json(text);
    ASSERT_FALSE(f) << text;
    EXPECT_TRUE(f.error().text().starts_with("строка 1, столбец ")) << f.error().text();
  }
}

}  // namespace
}  // namespace vexa::mc_version
