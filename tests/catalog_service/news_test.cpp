// News of the packs in the catalogue index against the fake network: candidate files,
// the older combined index, one download per shared file, errors per pack, and order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/news.h"
#include "http/client.h"
#include "log/logger.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"

namespace vexa::catalog {
namespace {

// Base of every served URL: the tests build each one as kRaw + repo + "/main/" + path, so pack
// repo o/shared reads kRaw + "o/shared/main/ForLauncher/news.json".
const std::string kRaw = "https://raw.githubusercontent.com/";

// Splices the given items text into the array, so several items must be joined with commas
// beforehand. For example, news_json(item("g", "2024-01-01")) yields
// {"schemaVersion":1,"items":[{"id":"g",...}]}. The second test passes schema 7 and still expects
// its items to be read.
std::string news_json(const std::string& items, int schema = 1) {
  return R"({"schemaVersion":)" + std::to_string(schema) + R"(,"items":[)" + items + "]}";
}

// The title is always "T " plus the id, and the expectations rely on that ("T n1"). `extra` is
// spliced in raw before the closing brace, so it must start with a comma.
std::string item(const std::string& id, const std::string& date, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","date":")" + date + R"(","title":"T )" + id + "\"" + extra + "}";
}

// A legacy index with the given news list and no packs.
std::string legacy_index(const std::string& news) { return R"({"news":[)" + news + R"(],"modpacks":[]})"; }

// Each test fills state.index with add_pack, serves or scripts URLs on the fake network and calls
// load_news. It then checks the items, the per-pack errors and how often each URL was requested.
class NewsTest : public ::testing::Test {
 protected:
  // A pack of `repo` on main; `news_path` none leaves the path to the description.
  void add_pack(const std::string& key, const std::string& repo, std::optional<std::string> news_path,
                const std::string& description_news = "ForLauncher/news.json") {
    // The key serves as the index key, the view key and the source reference's pack id. news_path
    // becomes the source reference's last member, while description_news goes into the pack
    // description.
    CatalogIndexEntry entry;
    entry.info = test::pack_info(key);
    entry.info.news = description_news;
    entry.view.key = key;
    entry.view.name = "Сборка " + key;
    entry.source = PackSourceRef{repo, "main", "ForLauncher/pack.json", false, key, std::move(news_path)};
    state.index[key] = std::move(entry);
  }
  // Item ids come back as the pack key and the file's id joined by a colon, so pack a with item n1
  // gives "a:n1".
  std::vector<std::string> ids(const NewsResult& r) const {
    std::vector<std::string> out;
    for (const auto& i : r.items) out.push_back(i.id);
    return out;
  }
  // Counts requests to exactly this URL, so a test can prove a file was downloaded once or never.
  std::size_t fetched(const std::string& url) const { return net.requests_to(url).size(); }

  vexa::test::FakeNetwork net;
  vexa::test::TempDir data;
  // The HTTP client sends through the fake network's overrides, so every request stays inside the
  // test.
  CatalogState state{data.path(),
                     std::make_shared<const http::HttpClient>(net.overrides()),
                     std::make_shared<Logger>(RedactionSources{}),
                     &system_clock(),
                     {}};
  // Never cancelled in these tests, so every pack is read to the end.
  CancelToken token;
};

// With no packs nothing is requested, and to_json still writes both arrays, empty.
TEST_F(NewsTest, EmptyIndexHasNoNewsAndNoErrors) {
  auto r = load_news(state, token);
  EXPECT_TRUE(r.items.empty());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(to_json(r).dump(), R"({"items":[],"errors":[]})");
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(NewsTest, CandidateFilesSharedDownloadsAndNewestFirst) {
  // a and b share one file; c has only the other folder's file; d has no news at all.
  add_pack("a", "o/shared", std::nullopt);
  add_pack("b", "o/shared", std::nullopt);
  add_pack("c", "o/other", std::string("ForLauncher/news.json"));
  add_pack("d", "o/none", std::string("launcher/news.json"));
  net.serve(kRaw + "o/shared/main/ForLauncher/news.json",
            news_json(item("n1", "2024-03-05", R"(,"body":"**жирный**","packVersion":"1.2")") + "," +
                      item("n2", "2023-01-01")));
  net.serve(kRaw + "o/other/main/launcher/news.json",
            news_json(item("m1", "2024-12-01") + "," + item("m2", "2024-03-05"), 7));

  // Dates here are m1 2024-12-01, n1 and m2 2024-03-05, and n2 2023-01-01. So m1 leads, the three
  // 2024-03-05 items follow, and the two 2023 items come last.
  auto r = load_news(state, token);
  EXPECT_TRUE(r.errors.empty());
  // Newest first; equal dates keep the order in which they were read (a, b, then c).
  EXPECT_EQ(ids(r), (std::vector<std::string>{"c:m1", "a:n1", "b:n1", "c:m2", "a:n2", "b:n2"}));
  // Body and packVersion are copied from the file's item, and the pack name from the pack's view.
  EXPECT_EQ(r.items[1], (NewsItemView{"a:n1", "2024-03-05", "T n1", "**жирный**", "1.2", "a", "Сборка a"}));
  EXPECT_EQ(r.items[2].pack_name, "Сборка b");
  // An item without body or packVersion writes "" and null rather than leaving the keys out.
  EXPECT_EQ(to_json(r.items[0]).dump(),
            R"({"id":"c:m1","date":"2024-12-01","title":"T m1","body":"","packVersion":null,"packKey":"c",)"
            R"("packName":"Сборка c"})");

  // Packs a and b share this URL, yet it is downloaded once and both get its items.
  EXPECT_EQ(fetched(kRaw + "o/shared/main/ForLauncher/news.json"), 1u);
  EXPECT_EQ(fetched(kRaw + "o/other/main/ForLauncher/news.json"), 1u);
  // Pack c first asks for the ForLauncher file, which is not served, then the launcher file, so
  // this URL sees one request.
  EXPECT_EQ(fetched(kRaw + "o/other/main/launcher/news.json"), 1u);
  // Pack d finds no file among three candidate paths and still adds no error. That makes 1 + 2 + 3
  // = 6 requests in all.
  for (const char* file : {"launcher/news.json", "ForLauncher/news.json", "launcher-index.json"})
    EXPECT_EQ(fetched(kRaw + "o/none/main/" + file), 1u) << file;
  EXPECT_EQ(net.requests().size(), 6u);
}

// In the legacy index, "05.03.2024" becomes "2024-03-05" while "5.3.2024" stays as is. Body wins
// over content, content fills an absent body, and having neither gives "".
TEST_F(NewsTest, OlderCombinedIndex) {
  add_pack("old", "o/old", std::string("launcher-index.json"));
  add_pack("bad", "o/bad", std::string("launcher-index.json"));
  add_pack("fallback", "o/fallback", std::string("launcher/news.json"));
  net.serve(kRaw + "o/old/main/launcher-index.json",
            legacy_index(R"({"id":"1","date":"05.03.2024","title":"A","content":"c","body":"b"},)"
                         R"({"id":"2","date":"2024-03-06","title":"B","content":"only content"},)"
                         R"({"id":"3","date":"5.3.2024","title":"C","packVersion":null})"));
  // A file at the legacy index path that holds the newer form gives "bad" no items and no error.
  net.serve(kRaw + "o/bad/main/launcher-index.json", R"({"schemaVersion":1,"items":[]})");
  // A "news.json" that is really an older index is read as one.
  net.serve(kRaw + "o/fallback/main/launcher/news.json", legacy_index(R"({"id":"x","date":"01.01.2025","title":"X"})"));

  auto r = load_news(state, token);
  EXPECT_TRUE(r.errors.empty());
  // The expected order fits a text comparison of dates: "5.3.2024" starts with 5, so it sorts
  // above every date starting with 2.
  ASSERT_EQ(ids(r), (std::vector<std::string>{"old:3", "fallback:x", "old:2", "old:1"}));
  EXPECT_EQ(r.items[3].date, "2024-03-05");
  EXPECT_EQ(r.items[3].body, "b");
  EXPECT_EQ(r.items[2].body, "only content");
  EXPECT_EQ(r.items[0].date, "5.3.2024");
  EXPECT_EQ(r.items[0].body, "");
  EXPECT_EQ(r.items[1].date, "2025-01-01");
  // One request per pack: each stops at the first candidate that was served.
  EXPECT_EQ(net.requests().size(), 3u);
}

// Only day.month.year with two, two and four digits is turned round, in any script's decimal
// digits, which are kept as they are. Single digits, a trailing space or dashes leave the date
// unchanged.
TEST(News, LegacyDatesOfAnyDecimalDigits) {
  LegacyLauncherIndex index;
  for (const char* date : {"05.03.2024", "٠٥.٠٣.٢٠٢٤", "2024-03-05", "5.3.2024", "05.03.2024 ", "05-03-2024"})
    index.news.push_back(LegacyNewsItem{"i", date, "t", std::nullopt, std::nullopt, std::nullopt});
  auto news = convert_legacy_news(index);
  // The converted file is stamped schema 1 whatever the legacy index held.
  EXPECT_EQ(news.schema_version, 1u);
  std::vector<std::string> dates;
  for (const auto& i : news.items) dates.push_back(i.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-03-05", "٢٠٢٤-٠٣-٠٥", "2024-03-05", "5.3.2024", "05.03.2024 ",
                                             "05-03-2024"}));
}

TEST_F(NewsTest, FailuresArePerPackAndStopTheCandidates) {
  add_pack("server", "o/server", std::nullopt);
  add_pack("limit", "o/limit", std::nullopt);
  add_pack("empty", "o/empty", std::nullopt);
  add_pack("good", "o/good", std::nullopt);
  // Each scripted URL gets a single answer: 500 for server and 403 for limit.
  net.script(kRaw + "o/server/main/ForLauncher/news.json", {vexa::test::Answer::status_only(500)});
  net.script(kRaw + "o/limit/main/ForLauncher/news.json", {vexa::test::Answer::status_only(403)});
  // "{}" has no items array and is reported as a format error naming the URL, not read as an empty
  // list.
  net.serve(kRaw + "o/empty/main/ForLauncher/news.json", "{}");
  net.serve(kRaw + "o/good/main/ForLauncher/news.json", news_json(item("g", "2024-01-01")));

  auto r = load_news(state, token);
  EXPECT_EQ(ids(r), std::vector<std::string>{"good:g"});
  // Errors come out as empty, limit, server, which is not the order in which the packs were added.
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[0],
            (PackLoadError{"o/empty", "Ошибка формата новостей: " + kRaw + "o/empty/main/ForLauncher/news.json"}));
  EXPECT_EQ(r.errors[1].repo, "o/limit");
  EXPECT_TRUE(r.errors[1].message.starts_with("Превышен лимит запросов: ")) << r.errors[1].message;
  EXPECT_EQ(r.errors[2].repo, "o/server");
  EXPECT_TRUE(r.errors[2].message.starts_with("Ошибка сервера: ")) << r.errors[2].message;
  // After a failed or unreadable file, no further candidate is requested for that pack.
  for (const char* repo : {"o/server", "o/limit", "o/empty"})
    EXPECT_EQ(fetched(kRaw + repo + "/main/launcher/news.json"), 0u) << repo;
}

}  // namespace
}  // namespace vexa::catalog
