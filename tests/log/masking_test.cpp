/*
 * Checks the masking that the logger applies to text: rules built from the home folder and user
 * name, which turn the home path into "~" and the name into "<user>" regardless of letter case,
 * and secret rules that hide the values of tokens, passwords and authorization headers. Each case
 * feeds `redact_text` a string and compares the result, so the tests pin down exactly where a
 * masked value starts and ends.
 */
#include <gtest/gtest.h>

#include "log/logger.h"

namespace vexa {
namespace {

struct Case {
  std::string in, out;
};

// The input is streamed with a failed comparison so the failing case can be told apart.
void expect_masked(const Logger& log, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(log.redact_text(c.in), c.out) << c.in;
}

TEST(Masking, RulesFromHomeAndUserLongestFirst) {
  Logger log(RedactionSources{"C:\\Users\\Name", "Name"});
  const auto& rules = log.redaction_rules();
  // The home folder gives two rules, its own form and one with forward slashes, and the name gives
  // the third; they are ordered longest first so a name inside the home path cannot be masked
  // before the path is.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].find, "C:\\Users\\Name");
  EXPECT_EQ(rules[1].find, "C:/Users/Name");
  EXPECT_EQ(rules[2].find, "Name");
  EXPECT_EQ(rules[2].replacement, "<user>");

  // An empty home gives no rule, and a two-letter user name gives none either.
  EXPECT_TRUE(Logger(RedactionSources{"", "ab"}).redaction_rules().empty());
  // A home of "/" would turn every slash into "~".
  EXPECT_TRUE(Logger(RedactionSources{"/", std::nullopt}).redaction_rules().empty());
  EXPECT_EQ(Logger(RedactionSources{"/home/max", std::nullopt}).redaction_rules().size(), 2u);
}

TEST(Masking, HomePathAndUserNameInAnyCase) {
  expect_masked(Logger(RedactionSources{"C:\\Users\\Name", "Name"}),
                {
                    {"C:\\Users\\Name\\file.txt", "~\\file.txt"},
                    {"c:/users/NAME/file.txt", "~/file.txt"},
                    {"hello Name and nAmE", "hello <user> and <user>"},
                    {"nothing here", "nothing here"},
                });
  // The name rule also matches inside longer words and back to back.
  expect_masked(Logger(RedactionSources{"/home/max", "max"}), {
                                                                  {"/home/max/.local/share", "~/.local/share"},
                                                                  {"/HOME/MAX/x", "~/x"},
                                                                  {"maximum", "<user>imum"},
                                                                  {"MaxMax", "<user><user>"},
                                                              });
  // A two-letter name is left in the text, because it has no rule.
  expect_masked(Logger(RedactionSources{std::nullopt, "Al"}), {{"Al", "Al"}});
  expect_masked(Logger(RedactionSources{"/home/дмитрий", "Дмитрий"}), {
                                                                          {"/HOME/ДМИТРИЙ/игры", "~/игры"},
                                                                          {"привет, ДМИТРИЙ", "привет, <user>"},
                                                                      });
}

// An invalid byte is not kept; it comes out as U+FFFD, and matching goes on after it.
TEST(Masking, ReplacesExactlyTheMatchingCharacters) {
  // Lower-casing changes the byte length of these letters (Ⱥ 2→3 bytes, İ 2→3 bytes);
  // positions taken from a lower-cased copy would cut the wrong bytes.
  expect_masked(Logger(RedactionSources{std::nullopt, "Name"}), {
                                                                    {"ȺȺȺ NAME ȺȺ", "ȺȺȺ <user> ȺȺ"},
                                                                    {"İİİİname!", "İİİİ<user>!"},
                                                                    {"bad \xff byte name", "bad \uFFFD byte <user>"},
                                                                });
}

// A quoted value is hidden up to its closing quote, escaped quotes included, and an empty one is
// left as it is. An unquoted value ends at whitespace or a comma, so "&next=1" goes with the
// token. An authorization value runs to the end of its line, scheme included. Keys are matched
// whole, so "tokens" and a lone "token" stay.
TEST(Masking, TokensPasswordsAndAuthorizationValues) {
  Logger log(RedactionSources{std::nullopt, std::nullopt});
  expect_masked(log, {
                         {R"({"accessToken":"abc.def","clientToken":"xyz"})",
                          R"({"accessToken":"<скрыто>","clientToken":"<скрыто>"})"},
                         {"access_token=abc123&next=1", "access_token=<скрыто>"},
                         {"ACCESS-TOKEN: abc, rest", "ACCESS-TOKEN: <скрыто>, rest"},
                         {"token 'abc' expired", "token '<скрыто>' expired"},
                         {"Authorization: Bearer abc.def", "Authorization: <скрыто>"},
                         {"authorization: Basic dXNlcjpwYXNz\nnext line", "authorization: <скрыто>\nnext line"},
                         {"Authorization: abc", "Authorization: <скрыто>"},
                         {R"({"Authorization":"Bearer abc","x":1})", R"({"Authorization":"<скрыто>","x":1})"},
                         {R"({"password":"correct horse, battery","x":1})", R"({"password":"<скрыто>","x":1})"},
                         {R"({"password":"a\"b c","x":1})", R"({"password":"<скрыто>","x":1})"},
                         {"password=hunter2 user=max", "password=<скрыто> user=max"},
                         {"clientSecret: s3cr3t", "clientSecret: <скрыто>"},
                         {R"({"token":"","name":"x"})", R"({"token":"","name":"x"})"},
                         {"tokens: 5", "tokens: 5"},
                         {"no secrets", "no secrets"},
                         {"token", "token"},
                     });
}

// The token value holds the user name, yet it comes out as a hidden value, not as "<user>-token".
TEST(Masking, HomeAndTokensTogether) {
  Logger log(RedactionSources{"/home/max", "max"});
  EXPECT_EQ(log.redact_text("/home/max/x.json: {\"accessToken\":\"max-token\"}"),
            "~/x.json: {\"accessToken\":\"<скрыто>\"}");
}

}  // namespace
}  // namespace vexa
