// The page's pack record and the offline cache's entries: written form and reading rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog_service/pack_view.h"

namespace vexa::catalog {
namespace {

using nlohmann::ordered_json;

// Every optional member is set, including a hint and two conflicts. The installed version keeps a
// trailing space, which the writer leaves as is.
PackView full_view() {
  PackView v;
  v.key = "Owner_Pack__p";
  v.id = "p";
  v.source = {"Owner/Pack", "dev", true};
  v.name = "Пак";
  v.summary = "s";
  v.description = "d";
  v.cover_data_url = "data:image/png;base64,AAAA";
  v.version = "1.0";
  v.minecraft = "1.20.1";
  v.loader = Loader::of(LoaderKind::forge, "47.2.0");
  v.recommended_memory_mb = 6144;
  v.min_memory_mb = 4096;
  v.server = ServerRef{"S", "s.vexacraft.example", 25570};
  v.installed_version = "0.9 ";
  v.status = PackStatus::conflict;
  v.last_error = with_hint(user_error(ErrorCode::integrity, "T", "M"), "H");
  v.conflicts = {{"config/a.toml", ConflictKind::obsolete_modified, true},
                 {"mods/b.jar", ConflictKind::untracked, false}};
  v.warnings = {"w1", "w2"};
  return v;
}

// Only the members that cannot be absent are set; the rest stay at their defaults.
PackView minimal_view() {
  PackView v;
  v.key = "o_p__p";
  v.id = "p";
  v.source = {"o/p", "main", false};
  v.name = "P";
  v.version = "1";
  v.minecraft = "1.20.1";
  v.recommended_memory_mb = 8192;
  return v;
}

// The source reference copies repo, branch and the official flag from the view, takes the view id
// as pack id, and has no news path of its own.
CatalogCacheEntry entry_of(PackView view) {
  PackSourceRef ref{view.source.repo, view.source.branch, "ForLauncher/pack.json", view.source.official,
                    view.id,          std::nullopt};
  return CatalogCacheEntry{std::move(view), std::move(ref), "https://github.com/o/p/m.json", "ForLauncher/news.json"};
}

// Parses strictly first, then runs the entry reader; a parse error is passed on unchanged.
json::ReadResult<std::vector<CatalogCacheEntry>> read_list(const std::string& text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  return read_cache_entries(*doc);
}

// ordered_json keeps members in insertion order, so this lists keys exactly as written.
std::vector<std::string> keys_of(const ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(PackView, SerializesEighteenKeysInOrder) {
  const std::vector<std::string> order = {"key",
                                          "id",
                                          "source",
                                          "name",
                                          "summary",
                                          "description",
                                          "coverDataUrl",
                                          "version",
                                          "minecraft",
                                          "loader",
                                          "recommendedMemoryMb",
                                          "minMemoryMb",
                                          "server",
                                          "installedVersion",
                                          "status",
                                          "lastError",
                                          "conflicts",
                                          "warnings"};
  EXPECT_EQ(keys_of(serialize_pack_view(full_view())), order);
  EXPECT_EQ(serialize_pack_view(full_view()).dump(),
            R"({"key":"Owner_Pack__p","id":"p","source":{"repo":"Owner/Pack","branch":"dev","official":true},)"
            R"("name":"Пак","summary":"s","description":"d","coverDataUrl":"data:image/png;base64,AAAA",)"
            R"("version":"1.0","minecraft":"1.20.1","loader":{"type":"forge","version":"47.2.0"},)"
            R"("recommendedMemoryMb":6144,"minMemoryMb":4096,)"
            R"("server":{"name":"S","host":"s.vexacraft.example","port":25570},"installedVersion":"0.9 ",)"
            R"("status":"conflict","lastError":{"code":"integrity","title":"T","message":"M","hint":"H"},)"
            R"("conflicts":[{"path":"config/a.toml","kind":"obsolete-modified","canKeep":true},)"
            R"({"path":"mods/b.jar","kind":"untracked","canKeep":false}],"warnings":["w1","w2"]})");

  // The server's port and the error's hint are left out when absent, while coverDataUrl,
  // minMemoryMb and installedVersion are written as null. Summary and description become "", and
  // the vanilla loader has no version.
  auto minimal = minimal_view();
  minimal.server = ServerRef{"A", "a.vexacraft.example", std::nullopt};
  minimal.last_error = user_error(ErrorCode::offline, "T", "M");
  EXPECT_EQ(serialize_pack_view(minimal).dump(),
            R"({"key":"o_p__p","id":"p","source":{"repo":"o/p","branch":"main","official":false},)"
            R"("name":"P","summary":"","description":"","coverDataUrl":null,"version":"1","minecraft":"1.20.1",)"
            R"("loader":{"type":"vanilla"},"recommendedMemoryMb":8192,"minMemoryMb":null,)"
            R"("server":{"name":"A","host":"a.vexacraft.example"},"installedVersion":null,"status":"not-installed",)"
            R"("lastError":{"code":"offline","title":"T","message":"M"},"conflicts":[],"warnings":[]})");
}

// The state event carries the pack key and five state members. A fresh view reports not-installed
// with a null version and a null error.
TEST(PackStateEvent, OfANeverInstalledPackAndOfAConflict) {
  catalog::PackView view;
  view.key = "k";
  EXPECT_EQ(to_json(pack_state_event(view)).dump(),
            R"({"packKey":"k","status":"not-installed","installedVersion":null,"lastError":null,)"
            R"("conflicts":[],"warnings":[]})");

  view.status = catalog::PackStatus::conflict;
  view.installed_version = "1.2";
  view.last_error = user_error(ErrorCode::conflict, "Т", "С");
  view.conflicts = {{"config/a.toml", catalog::ConflictKind::obsolete_modified, true}};
  view.warnings = {"w"};
  EXPECT_EQ(to_json(pack_state_event(view)).dump(),
            R"({"packKey":"k","status":"conflict","installedVersion":"1.2",)"
            R"("lastError":{"code":"conflict","title":"Т","message":"С"},)"
            R"("conflicts":[{"path":"config/a.toml","kind":"obsolete-modified","canKeep":true}],"warnings":["w"]})");
}

// That makes 21 keys: the 18 view keys flat at top level, then the entry's own three.
TEST(CatalogCacheEntry, WritesThePageKeysFlatThenItsOwnAndRoundTrips) {
  const auto entry = entry_of(full_view());
  const auto j = to_json(entry);
  auto keys = keys_of(j);
  ASSERT_EQ(keys.size(), 21u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 18), keys_of(serialize_pack_view(entry.view)));
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 18, keys.end()),
            (std::vector<std::string>{"sourceRef", "manifestUrl", "newsPath"}));

  // Both views survive a two-space-indented write and a read back, and an empty list reads as
  // empty.
  for (const auto& view : {full_view(), minimal_view()}) {
    const auto e = entry_of(view);
    auto list = read_list("[" + to_json(e).dump(2) + "]");
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front(), e);
  }
  auto empty = read_list("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The same entry must read identically with sourceRef first, last or among the view keys, and with
// an unknown member added.
TEST(CatalogCacheEntry, MemberOrderAndUnknownMembersDoNotMatter) {
  const auto expected = entry_of(minimal_view());
  const std::string view = serialize_pack_view(expected.view).dump();
  // Dropping the outer braces leaves a member list that can be spliced together with others.
  const std::string body = view.substr(1, view.size() - 2);  // the members without braces
  const std::string ref = R"("sourceRef":)" + to_json(expected.source_ref).dump();
  const std::string own = R"("manifestUrl":"https://github.com/o/p/m.json","newsPath":"ForLauncher/news.json")";
  // The first quoted "version" is the view's top-level key, since the vanilla loader writes no
  // version and "installedVersion" does not match. The split therefore puts sourceRef and the
  // entry's members mid-body.
  const auto cut = body.find(R"("version")");
  const std::vector<std::string> texts = {
      "{" + ref + "," + body + "," + own + "}",
      "{" + body + "," + own + "," + ref + "}",
      "{" + body.substr(0, cut) + ref + "," + own + "," + body.substr(cut) + "}",
      "{" + body + "," + ref + "," + own + R"(,"addedLater":{"x":[1,2]}})",
  };
  for (const auto& text : texts) {
    auto list = read_list("[" + text + "]");
    ASSERT_TRUE(list) << text << "\n" << list.error().text();
    EXPECT_EQ(list->front(), expected) << text;
    // Unknown members are read past and not written back.
    EXPECT_EQ(to_json(list->front()).dump().find("addedLater"), std::string::npos);
  }
}

// One cached entry changed by `edit`, as the list's only element.
std::string edited(const std::function<void(ordered_json&)>& edit) {
  // Serialises the minimal entry, lets `edit` change it, and wraps it as a one-element list.
  auto j = to_json(entry_of(minimal_view()));
  edit(j);
  return "[" + j.dump() + "]";
}

// Each edit removes or nulls an optional member that the minimal view lacks anyway, so the result
// must equal the unedited entry. A null lastError is accepted, unlike null warnings or conflicts
// below.
TEST(CatalogCacheEntry, OptionalValuesReadAsNone) {
  const std::vector<std::function<void(ordered_json&)>> edits = {
      [](ordered_json& j) { j.erase("lastError"); },    [](ordered_json& j) { j["lastError"] = nullptr; },
      [](ordered_json& j) { j.erase("coverDataUrl"); }, [](ordered_json& j) { j.erase("minMemoryMb"); },
      [](ordered_json& j) { j.erase("server"); },       [](ordered_json& j) { j.erase("installedVersion"); },
  };
  for (const auto& edit : edits) {
    auto list = read_list(edited(edit));
    ASSERT_TRUE(list) << edited(edit) << "\n" << list.error().text();
    EXPECT_EQ(list->front(), entry_of(minimal_view()));
  }
  // A missing hint and a null hint both read as an error without a hint.
  for (const char* hint : {R"()", R"(,"hint":null)"}) {
    auto list = read_list(edited([&](ordered_json& j) {
      j["lastError"] = ordered_json::parse(std::string(R"({"code":"busy","title":"T","message":"M")") + hint + "}");
    }));
    ASSERT_TRUE(list) << hint;
    EXPECT_EQ(list->front().view.last_error, user_error(ErrorCode::busy, "T", "M"));
  }
  // Each status from 0 up to running must read back from its own text.
  for (int s = 0; s <= static_cast<int>(PackStatus::running); ++s) {
    const auto status = static_cast<PackStatus>(s);
    auto list = read_list(edited([&](ordered_json& j) { j["status"] = pack_status_text(status); }));
    ASSERT_TRUE(list) << pack_status_text(status);
    EXPECT_EQ(list->front().view.status, status);
  }
  // A server without a port reads with none and is written back without the key.
  auto portless = read_list(edited([](ordered_json& j) { j["server"] = {{"name", "A"}, {"host", "h"}}; }));
  ASSERT_TRUE(portless);
  EXPECT_EQ(portless->front().view.server, (ServerRef{"A", "h", std::nullopt}));
  EXPECT_EQ(to_json(portless->front())["server"].dump(), R"({"name":"A","host":"h"})");
}

// Each case breaks one member, and the whole list must fail with a message containing the expected
// text. The message gives the member's path in the list, such as «[0].summary».
TEST(CatalogCacheEntry, AnyUnreadableEntryMakesTheListUnreadable) {
  struct Case {
    std::string what;
    std::function<void(ordered_json&)> edit;
    std::string error;
  };
  // 4294967296 is 2^32, one past the largest allowed 4294967295. Status 4 fails because status
  // must be text, not a number.
  const std::vector<Case> cases = {
      {"no summary", [](ordered_json& j) { j.erase("summary"); }, "нет обязательного поля «[0].summary»"},
      {"no description", [](ordered_json& j) { j.erase("description"); }, "нет обязательного поля «[0].description»"},
      {"no memory", [](ordered_json& j) { j.erase("recommendedMemoryMb"); },
       "нет обязательного поля «[0].recommendedMemoryMb»"},
      {"no newsPath", [](ordered_json& j) { j.erase("newsPath"); }, "нет обязательного поля «[0].newsPath»"},
      {"no sourceRef and no key",
       [](ordered_json& j) {
         // With both members missing, the expected error names sourceRef, not key.
         j.erase("sourceRef");
         j.erase("key");
       },
       "нет обязательного поля «[0].sourceRef»"},
      {"status in capitals", [](ordered_json& j) { j["status"] = "Ready"; }, "неизвестное значение «Ready»"},
      {"unknown status", [](ordered_json& j) { j["status"] = "paused"; }, "неизвестное значение «paused»"},
      {"status as a number", [](ordered_json& j) { j["status"] = 4; }, "а не целое число «4»"},
      {"unknown error code",
       [](ordered_json& j) {
         j["lastError"] = {{"code", "timeout"}, {"title", "T"}, {"message", "M"}};
       },
       "неизвестное значение «timeout»"},
      {"code in capitals",
       [](ordered_json& j) {
         // Codes match only in their exact case: "OFFLINE" is unknown although "offline" reads.
         j["lastError"] = {{"code", "OFFLINE"}, {"title", "T"}, {"message", "M"}};
       },
       "неизвестное значение «OFFLINE»"},
      {"error without message",
       [](ordered_json& j) {
         j["lastError"] = {{"code", "offline"}, {"title", "T"}};
       },
       "нет обязательного поля «[0].lastError.message»"},
      {"unknown conflict kind",
       [](ordered_json& j) {
         // "changed" is no conflict kind, while "modified" in the next case passes the kind check
         // and fails only for the missing canKeep.
         j["conflicts"] = ordered_json::parse(R"([{"path":"a","kind":"changed","canKeep":true}])");
       },
       "неизвестное значение «changed»"},
      {"conflict without canKeep",
       [](ordered_json& j) { j["conflicts"] = ordered_json::parse(R"([{"path":"a","kind":"modified"}])"); },
       "нет обязательного поля «[0].conflicts[0].canKeep»"},
      {"warnings null", [](ordered_json& j) { j["warnings"] = nullptr; }, "а не null"},
      {"conflicts null", [](ordered_json& j) { j["conflicts"] = nullptr; }, "а не null"},
      {"source without official", [](ordered_json& j) { j["source"].erase("official"); },
       "нет обязательного поля «[0].source.official»"},
      {"memory out of range", [](ordered_json& j) { j["recommendedMemoryMb"] = 4294967296; },
       "ожидается неотрицательное целое число не больше 4294967295"},
  };
  for (const auto& c : cases) {
    auto list = read_list(edited(c.edit));
    ASSERT_FALSE(list) << c.what;
    EXPECT_NE(list.error().text().find(c.error), std::string::npos) << c.what << ": " << list.error().text();
  }
  // A repeated page key anywhere in the entry.
  auto twice = read_list(R"([{"key":"a","key":"b"}])");
  EXPECT_FALSE(twice);

  // Three entries, the second without "key": no list of two.
  auto second = to_json(entry_of(minimal_view()));
  second.erase("key");
  const std::string good = to_json(entry_of(minimal_view())).dump();
  auto three = read_list("[" + good + "," + second.dump() + "," + good + "]");
  ASSERT_FALSE(three);
  EXPECT_NE(three.error().text().find("нет обязательного поля «[1].key»"), std::string::npos) << three.error().text();
  // An element that is not an object, and a top-level object in place of an array, both fail.
  EXPECT_FALSE(read_list(R"([[]])"));
  EXPECT_FALSE(read_list(R"({})"));
}

}  // namespace
}  // namespace vexa::catalog
