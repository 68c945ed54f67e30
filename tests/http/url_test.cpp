#include "http/url.h"

#include <gtest/gtest.h>

namespace vexa::http {
namespace {

struct SerialiseCase {
  const char* input;
  const char* expected;
};

class UrlSerialise : public ::testing::TestWithParam<SerialiseCase> {};

TEST_P(UrlSerialise, GivesTheStandardForm) {
  auto url = Url::parse(GetParam().input);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSerialise,
    ::testing::Values(SerialiseCase{"https://github.com", "https://github.com/"},
                      SerialiseCase{"HTTPS://GitHub.COM/Drevik23/Pack", "https://github.com/Drevik23/Pack"},
                      SerialiseCase{"https://github.com:443/x", "https://github.com/x"},
                      SerialiseCase{"http://github.com:80/x", "http://github.com/x"},
                      SerialiseCase{"https://github.com:8443/x", "https://github.com:8443/x"},
                      SerialiseCase{"https://github.com/a/./b/../c", "https://github.com/a/c"},
                      SerialiseCase{"https://github.com/a b?x y#f g", "https://github.com/a%20b?x%20y#f%20g"},
                      SerialiseCase{"https://github.com/\xC3\xA4", "https://github.com/%C3%A4"},
                      SerialiseCase{"https://github.com/%7euser", "https://github.com/%7euser"},
                      SerialiseCase{"  https://github.com/x\t\n ", "https://github.com/x"},
                      SerialiseCase{"https://User:Pw@github.com/x", "https://User:Pw@github.com/x"},
                      SerialiseCase{"https://[::1]:443/x", "https://[::1]/x"}));

TEST(Url, RefusesWhatDoesNotParse) {
  for (std::string_view input : {"github.com/x", "https://git hub.com/", "https://github.com:99999/", "", "https://",
                                 "https://github.com/a\x01"
                                 "b"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
  // A NUL would end the text where curl reads it: refused, not cut short.
  EXPECT_FALSE(Url::parse(std::string_view("https://github.com/x\0.evil/", 27)));
  EXPECT_FALSE(Url::parse("https://github.com/").value().join(std::string_view("a\0b", 3)));
}

TEST(Url, TextParsesBackToTheSameAddress) {
  const std::string_view inputs[] = {
      "file:%2e%2e",
      "file:..",
      "file:.%2e",
      "file:%2e%2e/x",
      "file:/..",
      "file:?q",
      "file:#f",
      "file://localhost/x",
      "https://h/%2e%2e/b",
      "https://h/a/.%2e/b",
      "https://h/..%2f..",
      "https://h/%2F",
      "https://h#",
      "https://h?",
      "https://h/?q#f#g",
      "https://h/a%3Fb?c%23d#e",
      "https://h/%",
      "https://h/%zz",
      "https://h/?a=%zz",
      "https://h//x",
      "https://@h/",
      "https://u:@h/",
      "https://:p@h/",
      "https://us%40er:p%3Ass@h/",
      "https://h:/x",
      "https://h:00443/x",
      "https://h:0/",
      "HTTP://H:80",
      "https://0x7f.1/",
      "https://127.1/",
      "https://%68/",
      "https://h./",
      "https://[FE80::A]/",
      "https://[fe80::1%25eth0]/",
      "https://h/\xC3\xBC",
      "https://h/`{}\\",
      "https://h/?'\"<>",
      "https://h/#a b",
      "\x01https://h/x\x7f ",
      "ws://h/x",
  };
  for (auto input : inputs) {
    auto first = Url::parse(input);
    if (!first) continue;  // refusing is fine; a text that cannot be read back is not
    auto again = Url::parse(first->text());
    ASSERT_TRUE(again) << input << " gave " << first->text() << ": " << again.error();
    EXPECT_EQ(again->text(), first->text()) << input;
    EXPECT_EQ(again->host(), first->host()) << input;
    EXPECT_EQ(again->path(), first->path()) << input;
    EXPECT_EQ(again->query(), first->query()) << input;
  }
  EXPECT_EQ(Url::parse("file:%2e%2e").value().text(), "file:///%2e%2e");
}

TEST(Url, GivesItsParts) {
  auto url = Url::parse("https://me:secret@Example.COM:8443/a%20b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->user(), "me");
  EXPECT_TRUE(url->has_password());
  EXPECT_EQ(url->path(), "/a%20b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");
}

struct JoinCase {
  const char* reference;
  const char* expected;
};

class UrlJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(UrlJoin, ResolvesAgainstTheBase) {
  auto base = Url::parse("https://github.com/owner/repo/releases/download/v1/file.zip?x=1");
  ASSERT_TRUE(base);
  auto joined = base->join(GetParam().reference);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlJoin,
    ::testing::Values(JoinCase{"https://Objects.GitHubUserContent.com:443/a?sig=1",
                               "https://objects.githubusercontent.com/a?sig=1"},
                      JoinCase{"//cdn.modrinth.com/data/x.jar", "https://cdn.modrinth.com/data/x.jar"},
                      JoinCase{"/owner/other", "https://github.com/owner/other"},
                      JoinCase{"v2/file.zip", "https://github.com/owner/repo/releases/download/v1/v2/file.zip"},
                      JoinCase{"../../latest", "https://github.com/owner/repo/releases/latest"},
                      JoinCase{"?page=2", "https://github.com/owner/repo/releases/download/v1/file.zip?page=2"},
                      JoinCase{"#part", "https://github.com/owner/repo/releases/download/v1/file.zip?x=1#part"},
                      JoinCase{"http://github.com/plain", "http://github.com/plain"}));

}  // namespace
}  // namespace vexa::http
