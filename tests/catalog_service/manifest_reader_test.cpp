// The quick manifest reader against the general reader on the same texts: what the quick
// one takes reads exactly as the general one reads it, it takes the forms manifests are
// written in, and it reads every member the general reader knows. The texts that it must
// take are written from a manifest with every member set (record_sample.h), so a member
// added to the records is in them without anyone writing it into a test.
#include "catalog_service/manifest_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "catalog_service/record_sample.h"
#include "json/strict.h"
#include "support/mutate.h"

namespace vexa::catalog {
namespace {

using Json = nlohmann::ordered_json;

std::string compare(std::string_view text) {
  auto quick = detail::read_manifest_quickly(text);
  if (!quick) return "";
  auto general = json::read_text<RawManifestJson>(text);
  if (!general) return "only the quick reader took it: " + general.error().text();
  if (!(*quick == *general)) return "the two readers read different records";
  return "";
}

const RawManifestJson& every_member() {
  static const RawManifestJson sample = test::Sampler().make<RawManifestJson>();
  return sample;
}

// `edit` on every object of a document, the document itself included, innermost first.
void each_object(Json& j, const std::function<void(Json&)>& edit) {
  if (j.is_array()) {
    for (auto& e : j) each_object(e, edit);
  } else if (j.is_object()) {
    for (auto& [key, value] : j.items()) each_object(value, edit);
    edit(j);
  }
}

Json reversed(const Json& object) {
  Json out = Json::object();
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) out[*it] = object.at(*it);
  return out;
}

// Members no reader knows, before and after the object's own, as manifests from outside
// may carry them.
Json with_unknown_members(const Json& object) {
  Json out = Json::object();
  out["x-note"] = Json::parse(R"({"a":[1,-2.5,"s",null,true,{"url":"u"}],"type":{}})");
  for (const auto& [key, value] : object.items()) out[key] = value;
  out["x-more"] = nullptr;
  return out;
}

TEST(ManifestReader, ReadsEveryMemberAsTheGeneralReaderDoes) {
  const RawManifestJson& every = every_member();
  test::expect_every_member_set(every, RawManifestJson{}, "manifest");
  const Json document = test::write_by_table(every);
  struct Case {
    std::string name;
    std::string text;
    RawManifestJson expected;
  };
  std::vector<Case> cases{{"every member", document.dump(), every}};
  Json backwards = document;
  each_object(backwards, [](Json& o) { o = reversed(o); });
  cases.push_back({"every object's members in reverse order", backwards.dump(), every});
  Json extended = document;
  each_object(extended, [](Json& o) { o = with_unknown_members(o); });
  cases.push_back({"members no reader knows in every object", extended.dump(), every});
  cases.push_back({"indented, after a byte order mark", "\xEF\xBB\xBF" + document.dump(2) + "\n", every});
  const RawManifestJson required_only = test::with_only_required(every);
  cases.push_back(
      {"only the required members", test::write_by_table(every, {.only_required = true}).dump(), required_only});
  cases.push_back({"the others at their defaults or null", test::write_by_table(required_only).dump(), required_only});
  // The one loader whose version is not read: the sample's own is left at its default.
  RawManifestJson vanilla = every;
  vanilla.loader = Loader::vanilla();
  cases.push_back({"the vanilla loader", test::write_by_table(vanilla).dump(), vanilla});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    auto general = json::read_text<RawManifestJson>(c.text);
    ASSERT_TRUE(general) << general.error().text();
    EXPECT_TRUE(*general == c.expected);
    auto quick = detail::read_manifest_quickly(c.text);
    ASSERT_TRUE(quick) << "the quick reader gave the text up";
    EXPECT_TRUE(*quick == c.expected);
  }
}

TEST(ManifestReader, TakesTheUsualFormsAsTheGeneralReaderReadsThem) {
  const Json document = test::write_by_table(every_member());
  const std::vector<std::function<void(Json&)>> edits{
      [](Json& m) {
        m["loader"] = {{"type", "vanilla"}};
      },
      [](Json& m) {
        m["loader"] = {{"type", "vanilla"}, {"version", 3}};
      },
      [](Json& m) {
        m["loader"] = {{"version", "0.15.7"}, {"type", "fabric"}, {"extra", true}};
      },
      [](Json& m) {
        m["files"][0]["source"] = {{"url", "https://github.com/u"}, {"archive", "a"}, {"entry", "e"}};
      },
      [](Json& m) {
        m["files"][0]["source"] = {{"url", 7}, {"archive", "a"}, {"entry", "e"}};
      },
      [](Json& m) {
        m["files"][1]["source"] = {{"archive", "a"}, {"entry", "b.toml"}, {"note", {1, {{"k", nullptr}}}}};
      },
      [](Json& m) { m["files"][1]["source"] = nullptr; },
      [](Json& m) { m["files"][0]["url"] = nullptr; },
      [](Json& m) { m["files"] = Json::array(); },
      [](Json& m) { m["archives"] = Json::array(); },
  };
  for (const auto& edit : edits) {
    Json edited = document;
    edit(edited);
    const std::string text = edited.dump();
    EXPECT_TRUE(detail::read_manifest_quickly(text)) << text;
    EXPECT_EQ(compare(text), "") << text;
  }
}

const std::string kDigest(64, 'a');

// A manifest with each of its parts replaceable, for texts the quick reader leaves to the
// general one.
std::string manifest(const std::string& files, const std::string& extra = "",
                     const std::string& loader = R"({"type":"forge","version":"47.2.0"})") {
  return R"({"schemaVersion":1,"packId":"p","version":"1.0","createdAt":null,"minecraft":"1.20.1","loader":)" + loader +
         R"(,"java":{"major":17},"archives":[{"id":"a","url":"https://github.com/o/r/a.zip","size":5,"sha256":")" +
         kDigest + R"("}],"files":[)" + files + "]" + extra + "}";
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
  RawManifestJson vanilla = every_member();
  vanilla.loader = Loader::vanilla();
  const std::string alphabet = "{}[]:,\" 0123456789-.eantrulfsx\\";
  std::mt19937 random(771);
  for (const RawManifestJson* sample : {&every_member(), &static_cast<const RawManifestJson&>(vanilla)}) {
    Json document = test::write_by_table(*sample);
    document["files"][0]["source"]["x"] = Json::array();
    document["extra"] = Json::parse(R"({"k":[true,null,1.5,-2]})");
    const std::string seed = document.dump();
    int taken = 0;
    for (int round = 0; round < 20000; ++round) {
      const std::string text = vexa::test::mutate(seed, random, alphabet, 2);
      ASSERT_EQ(compare(text), "") << text;
      taken += detail::read_manifest_quickly(text).has_value();
    }
    EXPECT_GT(taken, 0) << seed;
  }
}

}  // namespace
}  // namespace vexa::catalog
