#include "http/policy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/url.h"

namespace vexa::http {
namespace {

struct PolicyCase {
  const char* url;
  bool allowed_hosts;
  bool or_release;
  bool any_https;
};

class Policies : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policies, AcceptAndRefuseAsListed) {
  const auto& c = GetParam();
  EXPECT_EQ(is_allowed_by_policy(c.url, UrlPolicy::AllowedHosts), c.allowed_hosts) << c.url;
  EXPECT_EQ(is_allowed_by_policy(c.url, UrlPolicy::AllowedHostsOrReleaseApi), c.or_release) << c.url;
  EXPECT_EQ(is_allowed_by_policy(c.url, UrlPolicy::AnyHttps), c.any_https) << c.url;
  EXPECT_EQ(is_allowed_download_url(c.url), c.allowed_hosts) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Policies,
    ::testing::Values(
        PolicyCase{"https://github.com/owner/repo/releases/download/v1/a.zip", true, true, true},
        PolicyCase{"https://raw.githubusercontent.com/owner/repo/main/pack.json", true, true, true},
        PolicyCase{"https://objects.githubusercontent.com/x", true, true, true},
        PolicyCase{"https://release-assets.githubusercontent.com/x", true, true, true},
        PolicyCase{"https://github-releases.githubusercontent.com/x", true, true, true},
        PolicyCase{"https://cdn.modrinth.com/data/AANobbMI/versions/1/mod.jar", true, true, true},
        PolicyCase{"https://GITHUB.COM/Owner/Repo", true, true, true},
        PolicyCase{"https://Raw.GitHubUserContent.com:443/o/r/main/a", true, true, true},
        PolicyCase{"http://github.com/owner/repo", false, false, false},
        PolicyCase{"https://user@github.com/owner/repo", false, false, false},
        PolicyCase{"https://:secret@github.com/owner/repo", false, false, false},
        PolicyCase{"https://user:secret@piston-meta.mojang.com/x", false, false, false},
        PolicyCase{"https://piston-meta.mojang.com/mc/game/version_manifest_v2.json", false, false, true},
        PolicyCase{"https://github.com.evil.example/x", false, false, true},
        PolicyCase{"https://evilgithub.com/x", false, false, true},
        PolicyCase{"https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest", false, true, true},
        PolicyCase{"https://API.GitHub.com/REPOS/drevik23/VEXA_LAUNCHER/Releases/LATEST?per_page=1", false, true, true},
        PolicyCase{"https://api.github.com/repos/Drevik23/Vexa_Launcher/releases", false, false, true},
        PolicyCase{"https://api.github.com/repos/Someone/Else/releases/latest", false, false, true},
        PolicyCase{"http://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest", false, false, false},
        PolicyCase{"ftp://github.com/x", false, false, false}, PolicyCase{"github.com/owner/repo", false, false, false},
        PolicyCase{"https://git hub.com/", false, false, false}, PolicyCase{"", false, false, false}));

// Addresses of the plain shape are answered without the parser: the answer must be the
// parser's own.
TEST(AllowedDownloadUrl, AnswersAsTheParserDoes) {
  auto parsed = [](std::string_view text) {
    auto url = Url::parse(text);
    return url && url->scheme() == "https" && url->user().empty() && !url->has_password() &&
           std::ranges::find(kAllowedDownloadHosts, url->host()) != kAllowedDownloadHosts.end();
  };
  const char* cases[] = {
      "https://github.com/",
      "https://github.com//a//b/",
      "https://github.com/a/../../b",
      "https://github.com/a@b/c:d",
      "https://github.com/o/r/releases/download/v1.0-rc_2~x/a+b(1)!$&'*,;=.jar",
      "https://github.com/a%20b",
      "https://github.com/a b",
      "https://github.com/a?b=c",
      "https://github.com/a#f",
      "https://github.com/a\\b",
      "https://github.com/\xd0\xbc\xd0\xbe\xd0\xb4.jar",
      "https://github.com/a\"b",
      "https://github.com/a<b>",
      "https://github.com/a{b}",
      "https://github.com/a|b",
      "https://github.com/a^b",
      "https://github.com/a`b",
      "https://github.com/a[b]",
      "https://github.com",
      "https://github.com:443/a",
      "https://github.com./a",
      "https://GitHub.com/a",
      "https://github.com@evil.example/a",
      "https://evil.example/github.com/a",
      "https://github.com\\@evil.example/a",
      " https://github.com/a",
      "https://github.com/a\t",
      "https://cdn.modrinth.com/data/x/versions/1/mod.jar",
      "https://raw.githubusercontent.com/o/r/main/pack.json",
      "https:/github.com/a",
      "https:///github.com/a",
  };
  for (const char* url : cases) EXPECT_EQ(is_allowed_download_url(url), parsed(url)) << url;
}

TEST(HostForMessage, NamesTheHostOrTheWholeText) {
  EXPECT_EQ(host_for_message("https://GitHub.com/a/b"), "github.com");
  EXPECT_EQ(host_for_message("https://cdn.modrinth.com:8443/x"), "cdn.modrinth.com");
  EXPECT_EQ(host_for_message("not an address"), "not an address");
  EXPECT_EQ(host_for_message("file:///etc/hosts"), "file:///etc/hosts");
}

}  // namespace
}  // namespace vexa::http
