/*
 * Exercises the profile store through its free functions: nickname checks, offline UUIDs, create,
 * rename, select and delete, repair of a loaded selection, unusable files, failed saves and
 * overlapping creates. The fixture pins a fake wall clock, so each id is fixed: for " Steve " at
 * 1700000000123456789 ns the id is offline_uuid("profile:Steve:1700000000123456789") and createdAt
 * keeps milliseconds, ".123Z". The create helper moves the clock 1 ms after each call, so two
 * creates never share a time. Most tests compare the state returned by a call with load_profiles
 * and with the parsed file, so memory and disk must agree after every change.
 */
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/strict.h"
#include "storage/profiles.h"
#include "store_fixture.h"
#include "support/fake_clock.h"

namespace vexa::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2023-11-14T22:13:20.123456789Z
const system_clock::time_point fixed_time{nanoseconds(1700000000123456789LL)};

// Members are built in declaration order, so dir, logger and clock exist before store takes
// references to them; reordering them would hand the store unbuilt objects.
class ProfilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  ProfilesStore store{dir.path(), logger, clock};
  // Set after the store is built but before any test call, so every first id and createdAt come
  // from fixed_time.
  ProfilesTest() { clock.set_wall(fixed_time); }
  fs::path profiles_file() const { return dir.path() / "profiles.json"; }

  // Returns selected_id because a successful create selects the new profile, so it is that
  // profile's id; on failure it records the error and returns an empty string.
  std::string create(std::string_view name) {
    auto r = create_profile(store, name);
    if (!r) {
      ADD_FAILURE() << r.error().text();
      return {};
    }
    // Without this step two creates of one name would get the same id seed;
    // RecreatedNicknameGetsNewIdAndSameUuid relies on it.
    clock.set_wall(clock.wall_now() + milliseconds(1));
    return *r->selected_id;
  }
};

// Every profile error shown here carries ErrorCode::no_profile; only the title and message tell
// them apart.
UserError no_profile(std::string title, std::string message) {
  return user_error(ErrorCode::no_profile, std::move(title), std::move(message));
}

const UserError bad_nickname =
    no_profile("Некорректный никнейм",
               "Никнейм должен содержать от 3 до 16 символов: латинские буквы, цифры и знак подчёркивания (_).");
const UserError not_found = no_profile("Профиль не найден", "Указанный профиль не найден.");

// Expected values computed independently (Python: md5 of "OfflinePlayer:" + name, then
// the version and variant bits).
TEST(OfflineUuid, MatchesKnownOfflineUuids) {
  // "Steve" and "steve" give different UUIDs, so the derivation is case-sensitive; the last entry
  // is the id seed used for the first profile the fixture creates.
  const std::pair<const char*, const char*> cases[] = {
      {"Steve", "5627dd98-e6be-3c21-b8a8-e92344183641"},
      {"steve", "53909932-f794-33c0-9329-948045a4c1ce"},
      {"Notch", "b50ad385-829d-3141-a216-7e7d7539ba7f"},
      {"jeb_", "a762f560-4fce-3236-812a-b80efff0b62b"},
      {"Player_123", "592ac8aa-a392-3300-916e-00427a650c3b"},
      {"ABCDEFGHIJKLMNOP", "2b74a1cc-0832-35db-8638-abf7e029466d"},
      {"Дима", "bb0e0b60-95cb-32b7-b166-6e18ce0bbba0"},
      {"profile:Steve:1700000000123456789", "68365561-79b8-3053-beb8-91ec8ccad24e"},
  };
  for (const auto& [name, uuid] : cases) EXPECT_EQ(offline_uuid(name), uuid) << name;
}

TEST(Nickname, RuleAndTrimming) {
  // Trimming removes tabs, newlines and U+3000, not only ASCII spaces; the 16-letter name is the
  // longest accepted.
  const std::pair<const char*, const char*> accepted[] = {
      {"Steve", "Steve"}, {"  Steve\t", "Steve"},   {"abc", "abc"}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"a_1", "a_1"},     {"\u3000jeb_\n", "jeb_"},
  };
  for (const auto& [given, stored] : accepted) {
    auto r = validate_nickname(given);
    ASSERT_TRUE(r.has_value()) << given;
    EXPECT_EQ(*r, stored);
  }
  // Rejected: 2 and 17 characters, Cyrillic letters, hyphens, empty or blank after trimming, an
  // inner space, inner newlines and a stray non-ASCII byte; each gives the same bad_nickname
  // error.
  for (const char* given : {"ab", "ABCDEFGHIJKLMNOPQ", "Дима", "a-b-c", "", "   ", "St eve", "abc\n\ndef", "ab\xc2"}) {
    auto r = validate_nickname(given);
    ASSERT_FALSE(r.has_value()) << given;
    EXPECT_EQ(r.error(), bad_nickname);
  }
}

// Loading with no file must not write one; the file appears only with the first change.
TEST_F(ProfilesTest, NoFileGivesEmptyStateAndCreatesNothing) {
  const ProfilesState s = load_profiles(store);
  EXPECT_TRUE(s.profiles.empty());
  EXPECT_EQ(s.selected_id, std::nullopt);
  EXPECT_FALSE(fs::exists(profiles_file()));
}

TEST_F(ProfilesTest, CreateTrimsAppendsSelectsAndWritesTheFile) {
  auto r = create_profile(store, " Steve ");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->profiles.size(), 1u);
  const Profile& p = r->profiles[0];
  EXPECT_EQ(p.id, "68365561-79b8-3053-beb8-91ec8ccad24e");
  EXPECT_EQ(p.name, "Steve");
  EXPECT_EQ(p.uuid, "5627dd98-e6be-3c21-b8a8-e92344183641");
  EXPECT_EQ(p.created_at, "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(r->selected_id, p.id);
  // The file text is compared exactly, so the two-space indent, member order and the final missing
  // newline are all fixed by this test.
  EXPECT_EQ(test::read_file(profiles_file()), R"({
  "profiles": [
    {
      "id": "68365561-79b8-3053-beb8-91ec8ccad24e",
      "name": "Steve",
      "uuid": "5627dd98-e6be-3c21-b8a8-e92344183641",
      "createdAt": "2023-11-14T22:13:20.123Z"
    }
  ],
  "selectedId": "68365561-79b8-3053-beb8-91ec8ccad24e"
})");

  // The duplicate check ignores case ("steve" against "Steve"), while the message quotes the name
  // as given.
  auto again = create_profile(store, "steve");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), no_profile("Профиль уже существует", "Профиль с именем «steve» уже создан."));
  auto bad = create_profile(store, "a-b-c");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), bad_nickname);
  // Neither failed create may alter the stored state.
  EXPECT_EQ(load_profiles(store), *r);
}

TEST_F(ProfilesTest, RecreatedNicknameGetsNewIdAndSameUuid) {
  const std::string first = create("Alex");
  ASSERT_TRUE(delete_profile(store, first).has_value());
  const std::string second = create("Alex");
  const ProfilesState s = load_profiles(store);
  ASSERT_EQ(s.profiles.size(), 1u);
  EXPECT_NE(second, first);
  EXPECT_EQ(s.profiles[0].id, second);
  // The uuid depends on the nickname alone, the id on nickname and time, so a recreated "Alex"
  // gets the old uuid and a new id.
  EXPECT_EQ(s.profiles[0].uuid, offline_uuid("Alex"));
}

TEST_F(ProfilesTest, RenameRulesAndTheirOrder) {
  const std::string steve = create("Steve");
  const std::string alex = create("Alex");

  // Renaming a profile to its own name in another case is allowed; the uuid is recomputed from the
  // new spelling while id and selection stay.
  auto same_in_other_case = rename_profile(store, steve, "STEVE");
  ASSERT_TRUE(same_in_other_case.has_value()) << same_in_other_case.error().text();
  EXPECT_EQ(same_in_other_case->profiles[0].name, "STEVE");
  EXPECT_EQ(same_in_other_case->profiles[0].uuid, offline_uuid("STEVE"));
  EXPECT_EQ(same_in_other_case->profiles[0].id, steve);
  EXPECT_EQ(same_in_other_case->selected_id, alex);  // selection untouched

  const ProfilesState before = load_profiles(store);
  struct Case {
    std::string id, name;
    UserError error;
  } cases[] = {
      {alex, "steve", no_profile("Никнейм занят", "Другой профиль уже использует никнейм «steve».")},
      {"no-such-id", "Free_Name", not_found},
      {"no-such-id", "alex", no_profile("Никнейм занят", "Другой профиль уже использует никнейм «alex».")},
      {steve, "x", bad_nickname},
  };
  for (const auto& c : cases) {
    auto r = rename_profile(store, c.id, c.name);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error);
    // A refused rename leaves the stored state exactly as it was.
    EXPECT_EQ(load_profiles(store), before);
  }
}

TEST_F(ProfilesTest, SelectAndDelete) {
  const std::string a = create("Aaa");
  const std::string b = create("Bbb");
  const std::string c = create("Ccc");

  auto sel = select_profile(store, b);
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->selected_id, b);
  auto unknown = select_profile(store, "nope");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), not_found);
  EXPECT_EQ(load_profiles(store).selected_id, b);

  // Order is kept on delete: removing b leaves [a, c] and selects a, the first remaining.
  auto del = delete_profile(store, b);  // the selected one: the first remaining is selected
  ASSERT_TRUE(del.has_value());
  ASSERT_EQ(del->profiles.size(), 2u);
  EXPECT_EQ(del->profiles[0].id, a);
  EXPECT_EQ(del->profiles[1].id, c);
  EXPECT_EQ(del->selected_id, a);

  ASSERT_TRUE(select_profile(store, c).has_value());
  auto other = delete_profile(store, a);  // not the selected one
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->selected_id, c);

  auto last = delete_profile(store, c);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->profiles.empty());
  EXPECT_EQ(last->selected_id, std::nullopt);
  // After the last delete the file holds an empty list with a null selection.
  EXPECT_EQ(json::read_text<ProfilesState>(test::read_file(profiles_file())).value(), *last);
}

TEST_F(ProfilesTest, SelectionIsRepairedOnLoadAndWrittenWithTheNextChange) {
  const std::string two = R"({"profiles":[)"
                          R"({"id":"i1","name":"One","uuid":"u1","createdAt":"t"},)"
                          R"({"id":"i2","name":"Two","uuid":"u2","createdAt":"t"}],)";
  // Three broken selections: null, an id that matches no profile, and no selectedId at all beside
  // an extra member "x" that is tolerated.
  for (const std::string selected : {R"("selectedId":null})", R"("selectedId":"gone"})", "\"x\":1}"}) {
    SCOPED_TRACE(selected);
    test::TempDir data;
    ProfilesStore fresh(data.path(), logger, clock);
    const std::string text = two + selected;
    test::write_file(data / "profiles.json", text);
    // The load picks the first profile in memory but leaves the file text untouched.
    EXPECT_EQ(load_profiles(fresh).selected_id, "i1");
    EXPECT_EQ(test::read_file(data / "profiles.json"), text);

    // Deleting an unknown id succeeds, unlike selecting one, and still saves, so the repaired
    // selection reaches the file.
    auto deleted = delete_profile(fresh, "not-there");  // rewrites the state as loaded
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->profiles.size(), 2u);
    EXPECT_EQ(json::read_text<ProfilesState>(test::read_file(data / "profiles.json")).value().selected_id, "i1");
  }
}

TEST_F(ProfilesTest, UnusableFileIsMovedAsideAndListStartsEmpty) {
  // Not JSON, no profiles member, a profile without createdAt, a repeated key, and a numeric id:
  // each makes the whole file unusable.
  const char* texts[] = {
      "not json",
      R"({"selectedId":null})",
      R"({"profiles":[{"id":"i","name":"n","uuid":"u"}]})",
      R"({"profiles":[],"profiles":[]})",
      R"({"profiles":[{"id":1,"name":"n","uuid":"u","createdAt":"t"}]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    test::TempDir data;
    Logger log{RedactionSources{}};
    ProfilesStore fresh(data.path(), log, clock);
    test::write_file(data / "profiles.json", text);

    const ProfilesState s = load_profiles(fresh);
    EXPECT_TRUE(s.profiles.empty());
    auto aside = test::moved_aside(data / "profiles.json");
    ASSERT_EQ(aside.size(), 1u);
    // The moved-aside copy keeps the original bytes, and one warning is logged per file.
    EXPECT_EQ(test::read_file(aside[0]), text);
    EXPECT_EQ(test::warnings(log).size(), 1u);

    auto created = create_profile(fresh, "Steve");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(json::read_text<ProfilesState>(test::read_file(data / "profiles.json")).value(), *created);
    // The next save writes a fresh file and does not touch the moved-aside copy.
    EXPECT_EQ(test::read_file(aside[0]), text);
  }
}

TEST_F(ProfilesTest, FailedSaveChangesNothing) {
  create("Steve");
  const ProfilesState before = load_profiles(store);
  // Replacing the data folder with a regular file makes the next save fail.
  fs::remove_all(dir.path());
  test::write_file(dir.path(), "the data folder is now a file");
  EXPECT_FALSE(create_profile(store, "Alex").has_value());
  // The failed create must not change the state that later loads see.
  EXPECT_EQ(load_profiles(store), before);
  // Puts a directory back at the fixture's path once the check is done.
  fs::remove(dir.path());
  fs::create_directory(dir.path());
}

TEST_F(ProfilesTest, OverlappingCreatesAllLand) {
  constexpr int threads = 16;
  // The barrier releases all 16 threads together so their creates overlap; the jthreads join at
  // the end of the inner block, before the load.
  std::barrier start(threads);
  {
    std::vector<std::jthread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        start.arrive_and_wait();
        EXPECT_TRUE(create_profile(store, "Player_" + std::to_string(i)).has_value());
      });
    }
  }
  const ProfilesState s = load_profiles(store);
  EXPECT_EQ(s.profiles.size(), static_cast<std::size_t>(threads));
  // All 16 distinct names must be in memory and in the file, so no overlapping create may lose
  // another's profile.
  EXPECT_EQ(json::read_text<ProfilesState>(test::read_file(profiles_file())).value(), s);
}

}  // namespace
}  // namespace vexa::storage
