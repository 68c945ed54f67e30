/*
 * Tests the account session store: how it reads, normalises and migrates its files, moves
 * unreadable files aside, writes with owner-only access, applies concurrent changes, and
 * serialises state for the page. Each fixture test builds an AuthStore over a temporary folder
 * with a logger and a fake clock. The tests act only through load_auth_state, update_auth_state
 * and save_auth_state, then check the files on disk directly. reopen() builds a fresh store so the
 * next load reads from disk instead of from a cached state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "storage/store_fixture.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "yggdrasil_auth/auth_store.h"

namespace vexa::auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds a session whose tokens come from the uuid, so uuid "a" gives access token "access-a" and
// client token "client-a". Fields are filled by position, and expired defaults to false.
AuthSession account(std::string name, std::string uuid, bool expired = false) {
  return AuthSession{name,   uuid, "access-" + uuid, "client-" + uuid, "https://s.example", "https://s.example/api",
                     expired};
}

// Returns the JSON text of one session, with the same uuid-derived tokens as account(). extra is
// pasted just before the closing brace, so it must begin with a comma, as in ,"expired":null.
std::string session_json(const std::string& name, const std::string& uuid, const std::string& extra = "") {
  return R"({"username":")" + name + R"(","uuid":")" + uuid + R"(","accessToken":"access-)" + uuid +
         R"(","clientToken":"client-)" + uuid +
         R"(","siteUrl":"https://s.example","yggdrasilUrl":"https://s.example/api")" + extra + "}";
}

// Keeps only the permission bits, so 0600 compares equal whatever the file type bits are. A path
// that cannot be stat'ed gives 0, which never equals 0600.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Members are initialised in declaration order, so dir, logger and clock already exist when store
// is constructed with references to them.
class AuthStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  std::unique_ptr<AuthStore> store = std::make_unique<AuthStore>(dir.path(), logger, clock);
  fs::path file() const { return dir / "auth_sessions.json"; }
  // The older single-session file, which holds one bare session object rather than an accounts
  // list.
  fs::path legacy() const { return dir / "auth_session.json"; }
  // The new store is built before the old one is released, and it starts with no cached state.
  void reopen() { store = std::make_unique<AuthStore>(dir.path(), logger, clock); }
  // Collects the files the store renamed aside with the ".unusable-" suffix, so a test can check
  // that exactly one was made and that it kept the broken content.
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("auth_sessions.json.unusable-")) out.push_back(e.path());
    return out;
  }
};

// Table-driven test: each case sets up one or both files, loads once, and checks the accounts, the
// active id, the limit and what happened to the files.
TEST_F(AuthStoreTest, LoadsNormalisesAndMigrates) {
  struct Case {
    const char* name;
    std::optional<std::string> sessions;
    std::optional<std::string> older;
    std::vector<std::string> uuids;  // of the loaded accounts
    std::optional<std::string> active;
    bool migrated;  // the older file's account reached the new file, which replaced it
  };
  const std::string a = session_json("Alex", "a");
  const std::string b = session_json("Bob", "b");
  // Example: in "an invalid new file and a valid older one", the string maxAccounts makes the new
  // file unusable, so account "a" from the older file is loaded and migrated. In "only an empty
  // list", a valid but empty new file prevents migration and the older file stays. An unknown
  // active id falls back to the first account. A case-only mismatch resolves to the stored
  // spelling "AbC". In the array form, a seventh element is expired. Each malformed shape yields
  // an empty state.
  const std::vector<Case> cases = {
      {"no file at all", std::nullopt, std::nullopt, {}, std::nullopt, false},
      {"only the older file", std::nullopt, a, {"a"}, "a", true},
      {"an invalid new file and a valid older one", R"({"maxAccounts":"3"})", a, {"a"}, "a", true},
      {"an account without clientToken",
       R"({"accounts":[{"username":"x","uuid":"x","accessToken":"t","siteUrl":"s","yggdrasilUrl":"y"}]})",
       b,
       {"b"},
       "b",
       true},
      {"only an empty list", R"({"accounts": []})", a, {}, std::nullopt, false},
      {"ten allowed and four stored",
       R"({"accounts":[)" + a + "," + b + "," + session_json("C", "c") + "," + session_json("D", "d") +
           R"(],"activeUuid":"c","maxAccounts":10})",
       std::nullopt,
       {"a", "b", "c", "d"},
       "c",
       false},
      {"an active id naming no account",
       R"({"accounts":[)" + a + "," + b + R"(],"activeUuid":"zzz"})",
       std::nullopt,
       {"a", "b"},
       "a",
       false},
      {"an active id differing in letter case",
       R"({"accounts":[)" + session_json("A", "AbC") + R"(],"activeUuid":"abc"})",
       std::nullopt,
       {"AbC"},
       "AbC",
       false},
      {"an active id without accounts", R"({"activeUuid":"a"})", std::nullopt, {}, std::nullopt, false},
      {"the array forms",
       R"([[["Alex","a","t","c","s","y"],["Bob","b","t","c","s","y",true]],"b"])",
       std::nullopt,
       {"a", "b"},
       "b",
       false},
      {"a state array of four values", R"([[],null,3,1])", std::nullopt, {}, std::nullopt, false},
      {"a session array of five texts", R"([[["A","a","t","c","s"]]])", std::nullopt, {}, std::nullopt, false},
      {"a null expired",
       R"({"accounts":[)" + session_json("A", "a", R"(,"expired":null)") + "]}",
       std::nullopt,
       {},
       std::nullopt,
       false},
      {"a fractional maxAccounts", R"({"maxAccounts":2.5})", std::nullopt, {}, std::nullopt, false},
      {"text after the value", R"({"accounts":[]} x)", std::nullopt, {}, std::nullopt, false},
      {"an invalid older file", std::nullopt, R"({"username":"A"})", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so files left by an earlier case cannot change its
    // outcome.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    if (c.sessions) test::write_file(file(), *c.sessions);
    if (c.older) test::write_file(legacy(), *c.older);
    reopen();
    AuthState state = load_auth_state(*store);
    std::vector<std::string> uuids;
    for (const auto& acc : state.accounts) uuids.push_back(acc.uuid);
    EXPECT_EQ(uuids, c.uuids);
    EXPECT_EQ(state.active_uuid, c.active);
    // Every case expects 3, including the one whose file stores maxAccounts 10.
    EXPECT_EQ(state.max_accounts, 3u);
    // The older file should survive only if it existed and was not migrated, as in "only an empty
    // list" or "an invalid older file".
    EXPECT_EQ(fs::exists(legacy()), c.older.has_value() && !c.migrated);
    if (c.migrated) {
      EXPECT_EQ(json::parse(test::read_file(file()))["accounts"][0]["accessToken"], "access-" + c.uuids[0]);
      EXPECT_EQ(mode_of(file()), 0600u);
    }
    // Loading must not create the new file unless it is migrating into it.
    if (!c.sessions && !c.migrated) {
      EXPECT_FALSE(fs::exists(file()));
    }
  }
}

TEST_F(AuthStoreTest, AnUnreadableFileIsMovedAsideBeforeAnythingReplacesIt) {
  // The session lacks clientToken and the URLs, so the file parses as JSON but fails validation.
  const std::string broken = R"({"accounts":[{"username":"A","uuid":"a","accessToken":"secret-token-1"}]})";
  test::write_file(file(), broken);
  EXPECT_TRUE(load_auth_state(*store).accounts.empty());
  auto aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_file(aside[0]), broken);
  EXPECT_FALSE(fs::exists(file()));
  // The warning names the place of the fault, never a value of the file.
  auto entries = logger.recent_log_entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().level, "warn");
  EXPECT_EQ(entries.back().message.find("secret-token-1"), std::string::npos) << entries.back().message;
  // The warning must give the location accounts[0] instead of echoing the token.
  EXPECT_NE(entries.back().message.find(": недопустимое значение в «accounts[0]»)"), std::string::npos)
      << entries.back().message;
}

TEST_F(AuthStoreTest, AnUnreadableFileThatCannotBeMovedIsNeverOverwritten) {
  // The trailing comma makes this text invalid JSON.
  const std::string broken = R"({"accounts":[{"username":"A","uuid":"a","accessToken":"secret-token-1"}],)";
  test::write_file(file(), broken);
  // Fills the set-aside names the store would rename to, so moving the broken file fails.
  const auto taken = test::occupy_aside_names(file(), clock);

  EXPECT_TRUE(load_auth_state(*store).accounts.empty());
  auto add = [](AuthState& s) -> Result<bool> {
    s.accounts.push_back(account("B", "b"));
    return true;
  };
  // Two rounds show that the refusal repeats and is not a one-time result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = update_auth_state(*store, add);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::filesystem);
    EXPECT_EQ(refused.error().title, "Аккаунты не сохранены");
    EXPECT_EQ(refused.error().message, "Файл «" + file().string() +
                                           "» не удалось прочитать, и его не удалось переименовать, чтобы сохранить "
                                           "его содержимое. Изменения аккаунтов не записаны.");
    EXPECT_EQ(refused.error().hint, "Переименуйте или удалите этот файл вручную и повторите.");
    EXPECT_EQ(test::read_file(file()), broken);
    EXPECT_TRUE(load_auth_state(*store).accounts.empty());
  }
  // A direct save is refused too, and the broken file stays byte-for-byte the same.
  EXPECT_FALSE(save_auth_state(*store, AuthState{}));
  EXPECT_EQ(test::read_file(file()), broken);

  // Once a name is free the file is moved there first, then the change is saved.
  for (const auto& name : taken) fs::remove(name);
  auto saved = update_auth_state(*store, add);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->accounts.size(), 1u);
  auto aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_file(aside[0]), broken);
  EXPECT_EQ(json::parse(test::read_file(file()))["accounts"][0]["uuid"], "b");
}

TEST_F(AuthStoreTest, AKilledWritersTemporaryFileGoesWithTheFirstLoad) {
  // A temporary file tagged with the id of a process that has ended, standing for a writer that
  // died mid-save.
  const auto stale = test::temp_file_of(file(), test::ended_process_id());
  test::write_file(stale, session_json("A", "a"));
  load_auth_state(*store);
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(AuthStoreTest, ChangesAreSavedWithOwnerOnlyAccessAndTheCacheFollowsOnlySuccess) {
  auto saved = update_auth_state(*store, [](AuthState& s) -> Result<bool> {
    s.accounts = {account("A", "a"), account("B", "b")};
    s.active_uuid = "b";
    return true;
  });
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(mode_of(file()), 0600u);
  const std::string text = test::read_file(file());
  // Members in their fixed order, tokens kept in the file, `expired` written out.
  EXPECT_EQ(json::parse(text), json::parse(serialize_auth_state(*saved, Tokens::kept).dump()));
  // Checks key order in the raw text, which parsing would hide. The space in "expired": false
  // reflects the pretty-printed output.
  EXPECT_LT(text.find("\"accounts\""), text.find("\"activeUuid\""));
  EXPECT_LT(text.find("\"yggdrasilUrl\""), text.find("\"expired\": false"));
  EXPECT_NE(text.find("access-a"), std::string::npos);

  // A change that declines to save leaves the file alone.
  fs::remove(file());
  auto unchanged = update_auth_state(*store, [](AuthState& s) -> Result<bool> {
    s.accounts.clear();
    return false;
  });
  // A callback that returns false still succeeds, and the result holds the previous two accounts,
  // not the cleared list.
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->accounts.size(), 2u);
  EXPECT_FALSE(fs::exists(file()));

  // The folder turns into a file: the write fails, memory keeps the state from before.
  const fs::path moved = dir.path().string() + "-moved";
  // Replacing the folder with a plain file makes the next write fail.
  fs::rename(dir.path(), moved);
  test::write_file(dir.path(), "not a folder");
  auto failed = save_auth_state(*store, AuthState{});
  EXPECT_FALSE(failed);
  // The cache still holds two accounts, so a failed write left memory untouched.
  EXPECT_EQ(load_auth_state(*store).accounts.size(), 2u);
  // Puts the real folder back in its original place.
  fs::remove(dir.path());
  fs::rename(moved, dir.path());
}

TEST_F(AuthStoreTest, OverlappingChangesAreAppliedOneAfterTheOther) {
  std::vector<std::thread> threads;
  // Eight threads each add an account with a distinct uuid. A total of eight shows no update
  // overwrote another's.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      (void)update_auth_state(*store, [&](AuthState& s) -> Result<bool> {
        s.accounts.push_back(account("P" + std::to_string(i), std::to_string(i)));
        return true;
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_auth_state(*store).accounts.size(), 8u);
  reopen();
  // Reopening checks that all eight reached the file, not only the cache.
  EXPECT_EQ(load_auth_state(*store).accounts.size(), 8u);
}

TEST(AuthRecords, AnswersToThePageCarryNoTokens) {
  AuthState state{{account("A", "a", true)}, "a", 3};
  // The default serialisation blanks both tokens, while expired is still reported.
  EXPECT_EQ(
      serialize_auth_state(state).dump(),
      R"({"accounts":[{"username":"A","uuid":"a","accessToken":"","clientToken":"","siteUrl":"https://s.example",)"
      R"("yggdrasilUrl":"https://s.example/api","expired":true}],"activeUuid":"a","maxAccounts":3})");
  EXPECT_EQ(serialize_auth_state(AuthState{}).dump(), R"({"accounts":[],"activeUuid":null,"maxAccounts":3})");
  EXPECT_EQ(find_account(state)->username, "A");
  // find_account does not match "A" to "a" here, unlike the load-time fallback. It also finds
  // nothing when no active id is set.
  state.active_uuid = "A";
  EXPECT_FALSE(find_account(state));
  state.active_uuid.reset();
  EXPECT_FALSE(find_account(state));
}

}  // namespace
}  // namespace vexa::auth
