/*
 * Tests the path rules of the pack updater: PackFolder::join accepting manifest paths, the globs
 * for user-owned and never-obsolete files, the order of unresolved conflicts, reading Resolutions
 * from the page's JSON, and staging_folder_name. Each test checks a table of inputs against fixed
 * outputs.
 */
#include "pack_updater/pack_paths.h"

#include <gtest/gtest.h>

#include "pack_updater/apply.h"
#include "paths/paths.h"

namespace vexa::pack {
namespace {

TEST(PackFolder, JoinsManifestPathsAndRefusesTheRest) {
  // The base folder is normalized: "/games/inst/./x/.." joins as "/games/inst".
  auto joined = PackFolder("/games/inst/./x/..").join("config/a b/c.toml");
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, std::filesystem::path("/games/inst/config/a b/c.toml"));

  // Refused kinds: climbing out, absolute or drive paths, backslashes, empty segments, the empty
  // path, a reserved device name and the service folder. Each gives manifest_invalid and a message
  // opening with the quoted path.
  for (const char* bad :
       {"../x", "a/../../x", "/abs", "C:/x", "a\\b", "a//b", "", "con.txt", ".vexalauncher/state.json"}) {
    auto refused = PackFolder("/games/inst").join(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(refused.error().title, "Небезопасный путь");
    EXPECT_TRUE(refused.error().message.starts_with(std::string("Путь «") + bad + "» отклонён: ")) << bad;
  }
}

TEST(PackFiles, OwnershipAndObsolescenceByGlob) {
  auto file = [](std::string path, catalog::FileMode mode = catalog::FileMode::managed) {
    return catalog::ManifestFile{std::move(path), 0, "", mode, true, catalog::UrlSource{"u"}};
  };
  EXPECT_TRUE(is_user_owned_file(file("options.txt")));
  // Names match without regard to case, and an initial-mode file is user-owned except for
  // servers.dat; the config/xaero folder name alone is not.
  EXPECT_TRUE(is_user_owned_file(file("OPTIONS.TXT")));
  EXPECT_TRUE(is_user_owned_file(file("config/xaero/minimap.txt")));
  EXPECT_TRUE(is_user_owned_file(file("XaeroWaypoints_1/a/b")));
  EXPECT_TRUE(is_user_owned_file(file("config/xaerominimap-common.txt")));
  EXPECT_TRUE(is_user_owned_file(file("mods/a.jar", catalog::FileMode::initial)));
  EXPECT_FALSE(is_user_owned_file(file("servers.dat", catalog::FileMode::initial)));
  EXPECT_FALSE(is_user_owned_file(file("mods/a.jar")));
  EXPECT_FALSE(is_user_owned_file(file("config/xaero")));

  for (const char* kept : {"saves/world/level.dat", "config/xaero/x", "screenshots/a.png", "servers.dat_old",
                           "usercache.json", "logs/latest.log"})
    EXPECT_TRUE(is_never_obsolete(kept)) << kept;
  // "savesx/a" shows that the saves/ rule needs the whole folder name, not just its prefix.
  for (const char* obsolete : {"mods/a.jar", "config/other.toml", "savesx/a"})
    EXPECT_FALSE(is_never_obsolete(obsolete));
}

TEST(PackFiles, UnresolvedConflictsKeepTheirOrder) {
  using catalog::ConflictKind;
  std::vector<catalog::ConflictView> conflicts = {{"b", ConflictKind::modified, true},
                                                  {"a", ConflictKind::untracked, false},
                                                  {"c", ConflictKind::obsolete_modified, true}};
  Resolutions resolutions{{"a", ConflictResolution::keep}};  // any decision counts as one
  // Only "a" has a decision, so "b" and "c" remain in their input order.
  auto left = unresolved_conflicts(conflicts, resolutions);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, "b");
  EXPECT_EQ(left[1].path, "c");
}

// A choice is a plain "replace" or "keep". The variant written as an object ({"replace":
// null}), which the page never sends, decides nothing: that file stays unresolved, and a
// player's file is never replaced on such an answer.
TEST(PackFiles, ResolutionsAsThePageSendsThem) {
  struct Case {
    const char* text;
    std::optional<Resolutions> read;  // none: the argument is refused
  };
  const std::vector<Case> cases = {
      {R"({})", Resolutions{}},
      {R"({"a":"replace","b":"keep"})",
       Resolutions{{"a", ConflictResolution::replace}, {"b", ConflictResolution::keep}}},
      {R"({"a":{"replace":null},"b":"keep"})", Resolutions{{"b", ConflictResolution::keep}}},
      {R"({"a":{"keep":null}})", Resolutions{}},
      {R"({"a":"merge"})", std::nullopt},
      {R"({"a":{"merge":null}})", std::nullopt},
      {R"({"a":{"replace":1}})", std::nullopt},
      {R"({"a":null})", std::nullopt},
      {R"(["replace"])", std::nullopt},
  };
  for (const auto& c : cases) {
    // Repeated keys keep the last value. A non-null object value, an unknown choice, null and a
    // top-level array are all refused outright.
    auto read = json::read_text<Resolutions>(c.text, json::RepeatedKeys::keep_last);
    if (!c.read) {
      EXPECT_FALSE(read) << c.text;
      continue;
    }
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, *c.read) << c.text;
  }
}

TEST(StagingFolder, OneSafeNameBelowStagingForEveryVersion) {
  // Characters outside the allowed set each become '_'; the six Cyrillic letters of "версия" are
  // 12 UTF-8 bytes, hence 12 underscores.
  EXPECT_EQ(staging_folder_name("1.2.0 beta+1"), "1.2.0_beta_1");
  EXPECT_EQ(staging_folder_name("v2_RC-1"), "v2_RC-1");
  EXPECT_EQ(staging_folder_name("../x"), ".._x");
  EXPECT_EQ(staging_folder_name("версия"), std::string(12, '_'));
  // Names that would be empty or dot-only, end in a dot or be reserved get the "version-" form
  // instead.
  for (const char* odd : {"", ".", "..", "...", "1.", "con"}) {
    const std::string name = staging_folder_name(odd);
    EXPECT_TRUE(name.starts_with("version-")) << odd;
    EXPECT_FALSE(paths::check_relative_path(name)) << odd;
  }
  // Pins the exact name for "." and shows that "." and ".." map to different folders.
  EXPECT_EQ(staging_folder_name("."), "version-" + std::string("cdb4ee2aea69cc6a"));
  EXPECT_NE(staging_folder_name("."), staging_folder_name(".."));
}

}  // namespace
}  // namespace vexa::pack
