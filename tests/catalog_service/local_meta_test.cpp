// The instance's own records: "pack.json" written and read back, and the installed
// version peeked from "state.json".
#include <gtest/gtest.h>

#include <string>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/local_meta.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

namespace fs = std::filesystem;
using vexa::test::write_file;

// Schema 1, key "o_p__p" and no cover data URL, so writing it emits "coverDataUrl": null.
LocalPackMeta sample_meta() {
  return LocalPackMeta{1, "o_p__p", PackSourceRef{"o/p", "main", "ForLauncher/pack.json", false, "p", "n.json"},
                       test::pack_info("p"), std::nullopt};
}

// Only a string with at least one character counts as a version, and it is kept as written,
// trailing space included. Null, a number, a missing member, a duplicated key, an empty file or
// cut-off JSON give none, while other members of any type are skipped.
TEST(InstalledVersion, PeeksOnlyANonEmptyVersionText) {
  vexa::test::TempDir dir;
  const fs::path state = dir / "instances" / "k" / ".vexalauncher" / "state.json";
  struct Case {
    std::string content;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {R"({"schemaVersion":1,"version":"1.2","files":{"a":{"sha256":1}},"x":[1]})", "1.2"},
      {R"({"version":"1.2 "})", "1.2 "},
      {R"({"version":""})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"({"version":3})", std::nullopt},
      {R"({"packId":"p"})", std::nullopt},
      {R"({"version":"1","version":"2"})", std::nullopt},
      {"", std::nullopt},
      {R"({"version":"1.2")", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(state, c.content);
    EXPECT_EQ(read_installed_version(dir.path(), "k"), c.version) << c.content;
  }
  // A key with no state file reads as none, not as an error.
  EXPECT_EQ(read_installed_version(dir.path(), "other"), std::nullopt);
  fs::remove(state);
  // A directory in place of the file also reads as none.
  fs::create_directory(state);  // a folder where the file should be
  EXPECT_EQ(read_installed_version(dir.path(), "k"), std::nullopt);
}

// Keys of letters, digits, dots, hyphens and underscores, even all underscores, map straight to
// "instances/<key>".
TEST(PackKey, OnlyAPlainRelativeNameBecomesAnInstanceFolder) {
  vexa::test::TempDir dir;
  for (const char* key : {"Owner_Pack__pack-one", "a.b-c_d_x__p",
                          "________"
                          "__p"}) {
    auto folder = instance_dir(dir.path(), key);
    ASSERT_TRUE(folder) << key;
    EXPECT_EQ(*folder, dir / "instances" / key);
  }
  // Each refused key has a state file where its folder would lead, which is never read.
  write_file(dir / "instances" / ".vexalauncher" / "state.json", R"({"version":"1"})");
  write_file(dir / ".vexalauncher" / "state.json", R"({"version":"1"})");
  write_file(dir / "elsewhere" / ".vexalauncher" / "state.json", R"({"version":"1"})");
  // Refused keys: empty, dot names, either kind of separator, an absolute path, a drive form, the
  // device name "con", a trailing dot, a control character and the service folder's own name.
  const std::string refused[] = {
      "",    ".",   "..", "../elsewhere",       "a/b",          "a\\b", (dir / "elsewhere").string(),
      "C:x", "con", "x.", std::string("x\x01"), ".vexalauncher"};
  for (const auto& key : refused) {
    auto folder = instance_dir(dir.path(), key);
    ASSERT_FALSE(folder) << key;
    EXPECT_EQ(folder.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(folder.error().title, "Некорректный идентификатор сборки");
    EXPECT_EQ(folder.error().message, key);
    EXPECT_FALSE(folder.error().hint);
    // A refused key also never yields a version, so the decoys above stay unread.
    EXPECT_EQ(read_installed_version(dir.path(), key), std::nullopt) << key;
  }
}

TEST(LocalPackMeta, WrittenWithAllKeysAndReadBack) {
  vexa::test::TempDir dir;
  const fs::path instance = dir / "instances" / "o_p__p";
  fs::create_directories(instance);
  auto meta = sample_meta();
  ASSERT_TRUE(write_local_pack_meta(instance, meta));
  const auto text = vexa::test::read_file(instance / ".vexalauncher" / "pack.json");
  // The two-space indent proves the file is written pretty-printed, with packKey at the top level.
  EXPECT_NE(text.find("\n  \"packKey\": \"o_p__p\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"coverDataUrl\": null"), std::string::npos) << text;
  EXPECT_EQ(read_local_pack_meta(instance), meta);

  // A second round with a cover set checks that the write replaces the file and that the value
  // survives the round trip.
  meta.cover_data_url = "data:image/png;base64,AA==";
  ASSERT_TRUE(write_local_pack_meta(instance, meta));
  EXPECT_EQ(read_local_pack_meta(instance), meta);
}

// A symlinked ".vexalauncher" that points outside is refused, and nothing lands outside. A
// symlinked pack.json inside a real folder is refused too, leaving both its target and the link
// itself untouched.
TEST(LocalPackMeta, NeverWrittenThroughALinkOutOfTheInstance) {
  vexa::test::TempDir dir;
  const fs::path instance = dir / "instances" / "o_p__p";
  const fs::path outside = dir / "outside";
  fs::create_directories(instance);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, instance / ".vexalauncher");
  auto written = write_local_pack_meta(instance, sample_meta());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().title, "Небезопасная ссылка");
  EXPECT_TRUE(fs::is_empty(outside));

  fs::remove(instance / ".vexalauncher");
  fs::create_directories(instance / ".vexalauncher");
  write_file(outside / "target.json", "{}");
  fs::create_symlink(outside / "target.json", instance / ".vexalauncher" / "pack.json");
  ASSERT_FALSE(write_local_pack_meta(instance, sample_meta()));
  EXPECT_EQ(vexa::test::read_file(outside / "target.json"), "{}");
  EXPECT_TRUE(fs::is_symlink(instance / ".vexalauncher" / "pack.json"));
}

// A missing file reads as none. A missing coverDataUrl is tolerated and schemaVersion 2 is still
// read, while losing packKey, the nested manifestUrl or sourceRef.official, or trailing text after
// the JSON, makes the record unusable.
TEST(LocalPackMeta, UnusableRecordsReadAsNone) {
  vexa::test::TempDir dir;
  const fs::path file = dir / ".vexalauncher" / "pack.json";
  EXPECT_EQ(read_local_pack_meta(dir.path()), std::nullopt);

  auto base = to_json(sample_meta());
  auto edited = [&](auto edit) {
    auto j = base;
    edit(j);
    write_file(file, j.dump());
    return read_local_pack_meta(dir.path());
  };
  auto no_cover = edited([](auto& j) { j.erase("coverDataUrl"); });
  ASSERT_TRUE(no_cover);
  EXPECT_FALSE(no_cover->cover_data_url);
  auto version_two = edited([](auto& j) { j["schemaVersion"] = 2; });
  ASSERT_TRUE(version_two);
  EXPECT_EQ(version_two->schema_version, 2u);
  EXPECT_FALSE(edited([](auto& j) { j.erase("packKey"); }));
  EXPECT_FALSE(edited([](auto& j) { j["packInfo"].erase("manifestUrl"); }));
  EXPECT_FALSE(edited([](auto& j) { j["sourceRef"].erase("official"); }));
  write_file(file, base.dump() + "x");
  EXPECT_FALSE(read_local_pack_meta(dir.path()));
}

}  // namespace
}  // namespace vexa::catalog
