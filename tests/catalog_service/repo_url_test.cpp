/*
 * Checks that raw_github_url builds raw.githubusercontent.com addresses and refuses unsafe paths,
 * which repositories and branches check_official_repo accepts, and that source_file_url applies
 * that check only to official sources.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog_service/repo_url.h"

namespace vexa::catalog {
namespace {

// Branch and path are percent-encoded one segment at a time. Slashes stay as separators, and ~ _ -
// . are kept; a space becomes %20, + becomes %2B and é becomes %C3%A9. The repo goes in unencoded,
// and empty branch segments are kept, so the URL may contain //.
TEST(RawGithubUrl, EncodesBranchAndPathSegmentBySegment) {
  struct Case {
    const char* repo;
    const char* branch;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"owner/pack", "main", "ForLauncher/pack.json",
       "https://raw.githubusercontent.com/owner/pack/main/ForLauncher/pack.json"},
      {"o/p", "feature/new stuff", "a+b.png", "https://raw.githubusercontent.com/o/p/feature/new%20stuff/a%2Bb.png"},
      {"o/p", "main", "обложка/~x_y-z.1",
       "https://raw.githubusercontent.com/o/p/main/%D0%BE%D0%B1%D0%BB%D0%BE%D0%B6%D0%BA%D0%B0/~x_y-z.1"},
      {"o/p", "a//b/", "x%#&é", "https://raw.githubusercontent.com/o/p/a//b//x%25%23%26%C3%A9"},
      {"Owner Name/Pack", "", "servers.dat", "https://raw.githubusercontent.com/Owner Name/Pack//servers.dat"},
  };
  for (const auto& c : cases) {
    auto url = raw_github_url(c.repo, c.branch, c.path);
    ASSERT_TRUE(url) << c.path;
    EXPECT_EQ(*url, c.url);
  }
}

// Each refusal has code manifest_invalid, the same title, no hint, and a message that quotes the
// path before giving the reason.
TEST(RawGithubUrl, RefusesUnsafePaths) {
  for (const char* path : {"", "/etc/passwd", "a\\b", "../x", "a/../b", "C:/x", "a/\x01", "CON/x", "a//b"}) {
    auto url = raw_github_url("o/p", "main", path);
    ASSERT_FALSE(url) << path;
    EXPECT_EQ(url.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(url.error().title, "Небезопасный путь");
    EXPECT_TRUE(url.error().message.starts_with(std::string("Путь «") + path + "»: ")) << url.error().message;
    EXPECT_FALSE(url.error().hint);
  }
  EXPECT_EQ(raw_github_url("o/p", "main", "").error().message, "Путь «»: пустой путь");
}

TEST(OfficialRepo, PassesTheUserRepositoryPatterns) {
  // Owners may be up to 39 characters with hyphens but no underscores. Names may be up to 100
  // characters with dots and underscores but no "..". Branches may be up to 100 characters. A
  // refusal's message is the offending value itself.
  EXPECT_TRUE(check_official_repo("Owner-1/pack.name_2", "release/1.20"));
  EXPECT_TRUE(check_official_repo(std::string(39, 'o') + "/" + std::string(100, 'n'), std::string(100, 'b')));
  const std::string repos[] = {"owner",
                               "a/b/c",
                               std::string(40, 'o') + "/n",
                               "o/" + std::string(101, 'n'),
                               "o/a..b",
                               "o/p?x",
                               "o/p#",
                               "o/p ",
                               "/p",
                               "o/",
                               "o_x/p",
                               "../p"};
  for (const auto& repo : repos) {
    auto r = check_official_repo(repo, "main");
    ASSERT_FALSE(r) << repo;
    EXPECT_EQ(r.error().title, "Некорректный репозиторий");
    EXPECT_EQ(r.error().message, repo);
  }
  const std::string branches[] = {"", "a..b", "a b", "a?b", "a#b", std::string(101, 'b'), "a%2F"};
  for (const auto& branch : branches) {
    auto r = check_official_repo("o/p", branch);
    ASSERT_FALSE(r) << branch;
    EXPECT_EQ(r.error().title, "Некорректная ветка");
    EXPECT_EQ(r.error().message, branch);
  }
}

TEST(OfficialRepo, OnlyOfficialSourcesAreChecked) {
  // The #frag repo fails only while official is true; as a user source it passes into the URL
  // unchanged.
  PackSourceRef source{"o/p#frag", "main", "ForLauncher/pack.json", true, {}, {}};
  auto official = source_file_url(source, "servers.dat");
  ASSERT_FALSE(official);
  EXPECT_EQ(official.error().title, "Некорректный репозиторий");
  source.official = false;
  auto user = source_file_url(source, "servers.dat");
  ASSERT_TRUE(user);
  EXPECT_EQ(*user, "https://raw.githubusercontent.com/o/p#frag/main/servers.dat");
}

}  // namespace
}  // namespace vexa::catalog
