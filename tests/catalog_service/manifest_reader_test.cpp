// The quick manifest reader against the general reader on the same texts: what the quick
// one takes reads exactly as the general one reads it, and it takes the usual forms.
#include "catalog_service/manifest_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/strict.h"
#include "support/mutate.h"

namespace vexa::catalog {
namespace {

std::string compare(std::string_view text) {
  auto quick = detail::read_manifest_quickly(text);
  if (!quick) return "";
  auto general = json::read_text<RawManifestJson>(text);
  if (!general) return "only the quick reader took it: " + general.error().text();
  if (!(*quick == *general)) return "the two readers read different records";
  return "";
}

const std::string kDigest(64, 'a');

// A manifest of the usual form, with each of its parts replaceable.
std::string manifest(const std::string& files, const std::string& extra = "",
                     const std::string& loader = R"({"type":"forge","version":"47.2.0"})") {
  return R"({"schemaVersion":1,"packId":"p","version":"1.0","createdAt":null,"minecraft":"1.20.1","loader":)" + loader +
         R"(,"java":{"major":17},"archives":[{"id":"a","url":"https://github.com/o/r/a.zip","size":5,"sha256":")" +
         kDigest + R"("}],"files":[)" + files + "]" + extra + "}";
}

TEST(ManifestReader, TakesTheUsualFormsAsTheGeneralReaderReadsThem) {
  const std::string file = R"({"path":"mods/a.jar","size":12,"sha256":")" + kDigest +
                           R"(","source":{"url":"https://github.com/o/r/a.jar"}})";
  const std::string texts[] = {
      manifest(file),
      manifest(
          file + "," + R"({"sha256":")" + kDigest +
          R"(","mode":"initial","required":false,"size":0,"path":"options.txt","url":"https://github.com/o/r/o.txt","source":null})"),
      manifest(
          R"({"path":"config/b.toml","size":3,"sha256":"x","source":{"archive":"a","entry":"b.toml","note":[1,{"k":null}]}})"),
      manifest(
          R"({"path":"x","size":3,"sha256":"x","source":{"url":"https://github.com/u","archive":"a","entry":"e"}})"),
      manifest(R"({"path":"x","size":3,"sha256":"x","source":{"url":7,"archive":"a","entry":"e"}})"),
      manifest(file, R"(,"comment":{"nested":[1,2,{"a":"b"}]},"x":null)"),
      manifest(file, "", R"({"type":"vanilla"})"),
      manifest(file, "", R"({"type":"vanilla","version":3})"),
      manifest(file, "", R"({"version":"0.15.7","type":"fabric","extra":true})"),
      manifest(""),
      R"({"files":[],"loader":{"type":"neoforge","version":"20.4"},"minecraft":"1.20.4","version":"2","packId":"q","schemaVersion":1})",
      "\xEF\xBB\xBF" + manifest(file) + "\n",
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(detail::read_manifest_quickly(text)) << text;
    EXPECT_EQ(compare(text), "") << text;
  }
}

TEST(ManifestReader, LeavesEverythingElseToTheGeneralReader) {
  const std::string file = R"({"path":"a","size":1,"sha256":"x","url":"https://github.com/a"})";
  const std::string texts[] = {
      manifest(file, "", R"(["forge","47.2.0"])"),  // a loader as an array
      manifest(R"(["a",1,"x"])"),                   // a file as an array
      manifest(file, R"(,"files":[])"),             // a repeated key
      manifest(R"({"path":"a","path":"b","size":1,"sha256":"x"})"),
      manifest(file, R"(,"x":{"k":1,"k":2})"),             // repeated inside a skipped value
      manifest(R"({"path":"a","size":-1,"sha256":"x"})"),  // wrong types
      manifest(R"({"path":"a","size":1.0,"sha256":"x"})"),
      manifest(R"({"path":"a","size":1,"sha256":"x","mode":"other"})"),
      manifest(R"({"path":"a","size":1,"sha256":"x","mode":null})"),
      manifest(R"({"path":"a","size":1,"sha256":"x","required":null})"),
      manifest(R"({"path":"a","size":1,"sha256":"x","source":"https://github.com/a"})"),
      manifest(R"({"path":"a","size":1,"sha256":"x","source":{"archive":"a"}})"),
      manifest(R"({"size":1,"sha256":"x"})"),  // missing members
      manifest(file, "", R"({"type":"forge"})"),
      manifest(file, "", R"({"type":"forge","version":47})"),
      manifest(file, "", R"({"type":"other","version":"1"})"),
      manifest(file, R"(,"schemaVersion":1)"),
      manifest(file, R"(,"archives":null)"),
      R"({"schemaVersion":4294967296,"packId":"p","version":"1","minecraft":"m","loader":{"type":"vanilla"},"files":[]})",
      R"([1,"p","1",null,"m",{"type":"vanilla"},null,[],[]])",  // the whole record as an array
      manifest(file) + "x",
      "",
      "[]",
      "null",
  };
  for (const auto& text : texts) EXPECT_FALSE(detail::read_manifest_quickly(text)) << text;
}

TEST(ManifestReader, AgreesWithTheGeneralReaderOnMutatedManifests) {
  const std::string seed = manifest(
      R"({"path":"mods/a.jar","size":12,"sha256":"ab","required":false,"source":{"url":"https://github.com/o/r/a.jar"}},)"
      R"({"path":"b","size":0,"sha256":"cd","mode":"initial","url":null,"source":{"archive":"a","entry":"e","x":[]}})",
      R"(,"extra":{"k":[true,null,1.5,-2]})");
  const std::string alphabet = "{}[]:,\" 0123456789-.eantrulfsx\\";
  std::mt19937 random(771);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = test::mutate(seed, random, alphabet, 2);
    ASSERT_EQ(compare(text), "") << text;
    taken += detail::read_manifest_quickly(text).has_value();
  }
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace vexa::catalog
