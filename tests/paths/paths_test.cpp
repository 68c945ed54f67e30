/*
 * Table tests for the path and text helpers: checking pack-relative paths against ordered rules,
 * plain file names and white-space trimming, lexical normalisation and the containment test built
 * on it, and case-folding glob sets. They also cover the library and client jar paths,
 * minor-version parsing, UTF-8 checks and repair, and folding of ASCII case. check_relative_path
 * returns nullopt for an accepted path, otherwise the user-facing reason text, compared exactly.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vexa::paths {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(CheckRelativePath, AcceptsAndRefusesByTheRules) {
  struct Case {
    std::string path;
    std::optional<std::string> reason;
  };
  // The rules seen here: the length limit counts characters, so 300 two-byte letters pass where
  // 401 ASCII letters fail. A drive letter must be a letter, since "1:mods" falls to the
  // invalid-character rule. Control characters are checked before invalid characters, and bad
  // UTF-8 counts as invalid characters. Device names are refused in any case, with or without
  // extension and in any segment, while "com10" and "console" pass. The launcher folder is
  // protected in any case only as the first segment.
  const Case cases[] = {
      {"mods/a.jar", std::nullopt},
      {"", "пустой путь"},
      {repeat("a", 400), std::nullopt},
      {repeat("a", 401), "слишком длинный путь"},
      {repeat("д", 300), std::nullopt},  // 600 bytes, 300 characters
      {"mods\\a.jar", "обратные слеши запрещены"},
      {"/mods", "абсолютный путь запрещён"},
      {"c:mods", "буква диска запрещена"},
      {"Z:/x", "буква диска запрещена"},
      {"1:mods", "недопустимые символы в пути"},
      {"mods/a<b.jar", "недопустимые символы в пути"},
      {"a\"b", "недопустимые символы в пути"},
      {"a*b", "недопустимые символы в пути"},
      {"a>b", "недопустимые символы в пути"},
      {"a?b", "недопустимые символы в пути"},
      {"a|b", "недопустимые символы в пути"},
      {"mods/a:b", "недопустимые символы в пути"},
      {"mods/a\tb", "управляющие символы запрещены"},
      {"mods/a\x7f", "управляющие символы запрещены"},
      {std::string("mods/a\0b", 8), "управляющие символы запрещены"},
      {"mods/\x01<", "управляющие символы запрещены"},   // control test comes first
      {"mods/\xff.jar", "недопустимые символы в пути"},  // not UTF-8
      {"mods//a.jar", "пустой сегмент пути"},
      {"mods/", "пустой сегмент пути"},
      {"mods/../x", "переход по каталогам запрещён"},
      {"./x", "переход по каталогам запрещён"},
      {"mods/..", "переход по каталогам запрещён"},
      {"mods/a.", "сегмент не может оканчиваться точкой или пробелом"},
      {"mods/a ", "сегмент не может оканчиваться точкой или пробелом"},
      {"config/Nul.cfg", "зарезервированное имя «Nul.cfg»"},
      {"CON.txt", "зарезервированное имя «CON.txt»"},
      {"a/lpt9/b", "зарезервированное имя «lpt9»"},
      {"com10/x", std::nullopt},
      {"console/x", std::nullopt},
      {".VexaLauncher/state.json", "служебная папка лаунчера защищена"},
      {".vexalauncher", "служебная папка лаунчера защищена"},
      {"mods/.vexalauncher", std::nullopt},
      {"saves/Мир 1/level.dat", std::nullopt},
      // the first failing segment decides
      {"a./con", "сегмент не может оканчиваться точкой или пробелом"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_relative_path(c.path), c.reason) << c.path;
}

TEST(PlainFileName, OneNameOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"mod.jar", true}, {".disabled", true}, {"a b.zip", true},
      {"", false},       {".", false},        {"..", false},
      {"a/b", false},    {"a\\b", false},     {std::string("a\0b", 3), false},
  };
  // A plain name is a single non-empty segment that is neither "." nor "..", has no slash or
  // backslash and has no NUL.
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_plain_file_name(name), ok) << name;
  // Trimming removes Unicode white space such as the no-break space, tab and ideographic space
  // before the name is checked; if nothing plain is left, the result is nullopt.
  EXPECT_EQ(plain_file_name("  sodium.jar\u00a0\t"), "sodium.jar");
  EXPECT_EQ(plain_file_name(" .. "), std::nullopt);
  EXPECT_EQ(plain_file_name("\u3000"), std::nullopt);
  EXPECT_EQ(trim_white_space("\u2003 a b \n"), "a b");
}

// Normalisation never touches the disk: a ".." that cannot be cancelled is kept, even right after
// the root; "." and doubled slashes go; a trailing slash is dropped; and a path that cancels out
// becomes empty.
TEST(NormalizePath, ResolvesDotsLexically) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"../x", "../x"},
      {"/../x", "/../x"},
      {"../../x", "../../x"},
      {"a/../../x", "../x"},
      {"a/b/..", "a"},
      {"a/..", ""},
      {"/a/b/", "/a/b"},
      {"/", "/"},
      // Paths that are normal already come back byte for byte; the others are rebuilt.
      {"", ""},
      {"a", "a"},
      {"/a/b.c/.d/..e/e..", "/a/b.c/.d/..e/e.."},
      {"a//b", "a/b"},
      {"//a", "/a"},
      {"/a//", "/a"},
      {"./a", "a"},
      {"a/.", "a"},
      {".", ""},
      {"..", ".."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in).native(), out) << in;
}

TEST(AbsoluteNormalized, JoinsTheCurrentFolder) {
  EXPECT_EQ(absolute_normalized("/x/./y/.."), fs::path("/x"));
  // A relative path is joined to the current folder first and then normalised.
  EXPECT_EQ(absolute_normalized("a/../b"), normalize_path(fs::current_path() / "b"));
}

// Strict containment: the root itself is never within it, however it is spelled. Both sides are
// normalised first, so ".." is resolved before the compare. A match must end on a segment
// boundary, so "/games2" is outside.
TEST(IsWithin, ComparesNormalisedPathsByteForByte) {
  struct Case {
    std::string root, path;
    bool inside;
  };
  const Case cases[] = {
      {"/games", "/games/pack/x", true},
      {"/games", "/games", false},
      {"/games", "/games/", false},
      {"/games", "/games/.", false},
      {"/games/", "/games/x", true},
      {"/games//", "/games/x", true},
      {"/games", "/Games/x", false},  // this host tells "G" from "g"
      {"/Games", "/games/x", false},
      {"/games", "/games2/x", false},
      {"/games", "/games/../other", false},
      {"/games/a/..", "/games/x", true},
      {"/", "/x", true},
      {"/", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_within(c.root, c.path), c.inside) << c.root << " " << c.path;
  // A relative path is taken against the current folder, so it lies within it.
  EXPECT_TRUE(is_within(fs::current_path(), "some/file"));
}

TEST(MatchesAnyGlob, Patterns) {
  struct Case {
    std::string pattern, path;
    bool match;
  };
  const Case cases[] = {
      {"**/options.txt", "options.txt", true},
      {"**/options.txt", "a/b/options.txt", true},
      {"**/options.txt", "a/b/options.txt.bak", false},
      {"config/*.toml", "config/x.toml", true},
      {"config/*.toml", "config/sub/x.toml", false},
      {"config/**", "config/sub/x.toml", true},
      {"SAVES/**", "saves/world/level.dat", true},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"a+b(1).txt", "a+b(1).txt", true},
      {"a+b(1).txt", "A+B(1).TXT", true},
      {"a+b(1).txt", "aab(1).txt", false},
      {"a+b(1).txt", "a+b1.txt", false},
      {"x.{a}[b]^$|", "X.{A}[B]^$|", true},
      {"shaderpacks/ДЕМО*", "shaderpacks/демо.zip", true},
      {"a\\b", "a\\b", true},
      {"config/xaero*", "CONFIG/XAERO-minimap.txt", true},
      {"config/xaero*", "mods/config/xaero.txt", false},
      // The letter case is folded as Unicode folds it, beyond ASCII too.
      {"options.txt", "option\u017f.txt", true},
      {"config/voicechat-client.toml", "config/voicechat-client.toml\u212a", false},
      {"local/ftbchunks/**", "LOCAL/FTBCHUN\u212aS/a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobSet({c.pattern}).matches(c.path), c.match) << c.pattern << " " << c.path;
  // An empty set matches nothing.
  EXPECT_FALSE(GlobSet({}).matches("x"));
  // A pattern that does not compile is skipped; later ones still count.
  EXPECT_TRUE(GlobSet({"\xff", "x"}).matches("x"));
}

TEST(GamePaths, LibraryAndClientJar) {
  EXPECT_EQ(library_path("/root", "org/ow2/asm/asm/9.6/asm-9.6.jar"),
            fs::path("/root/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar"));
  // The relative part is normalised and loses its leading slash, so "/a//b/" lands at
  // libraries/a/b.
  EXPECT_EQ(library_path("/root", "/a//b/"), fs::path("/root/libraries/a/b"));
  EXPECT_EQ(client_jar_path("/root", "1.20.1"), fs::path("/root/versions/1.20.1/1.20.1.jar"));
}

// Only major version 1 is accepted, and its second number is returned; later numbers are ignored.
// Surrounding Unicode white space is trimmed, and a "+" before the minor number is allowed if
// digits follow. The value must fit 32 bits, so 4294967295 passes and 4294967296 does not. A
// leading zero, a suffix or an inner space makes the result nullopt.
TEST(ParseMinorVersion, Table) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"1.20.1", 20},
      {" 1.8 ", 8},
      {"1.7.10", 7},
      {"1", std::nullopt},
      {"1.x", std::nullopt},
      {"1.20-pre1", std::nullopt},
      {"2.0", std::nullopt},
      {"1.+5", 5},
      {"1.", std::nullopt},
      {"1.4294967295", 4294967295u},
      {"1.4294967296", std::nullopt},
      {"\u00a01.12\u3000", 12},
      {"1. 2", std::nullopt},
      {"01.2", std::nullopt},
      {"1.+", std::nullopt},
  };
  for (const auto& [text, minor] : cases) EXPECT_EQ(parse_minor_version(text), minor) << text;
}

TEST(Utf8, NfcAndValidity) {
  EXPECT_EQ(nfc("e\u0301"), "\u00e9");
  EXPECT_EQ(nfc("\u0418\u0306"), "\u0419");  // И + breve is Й
  // Text that is not valid UTF-8 comes back unchanged.
  EXPECT_EQ(nfc("\xff"), "\xff");
  EXPECT_TRUE(is_valid_utf8("ёлка"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong "/"
  // The bad byte becomes U+FFFD while valid neighbours, including the two-byte letter, are kept.
  EXPECT_EQ(to_valid_utf8("a\xffб"), "a\uFFFDб");
  EXPECT_EQ(to_valid_utf8("ok"), "ok");
}

TEST(Utf8, FirstCharsCountsCharactersNotBytes) {
  struct Case {
    std::string_view text;
    std::size_t n;
    std::string_view first;
  };
  // The count is in code points, so "ёжик" with n = 2 gives the four-byte "ёж"; an n past the end
  // gives the whole text.
  for (const auto& c : std::vector<Case>{{"abc", 2, "ab"},
                                         {"abc", 3, "abc"},
                                         {"abc", 10, "abc"},
                                         {"abc", 0, ""},
                                         {"ёжик", 2, "ёж"},
                                         {"a玩家b", 2, "a玩"},
                                         {"", 3, ""}}) {
    EXPECT_EQ(first_chars(c.text, c.n), c.first) << c.text << " " << c.n;
  }
}

// The one ASCII case folding of the code base (the logger's key words, the test host's
// header names): only letters fold. "[" and "{", "@" and "`", "^" and "~" differ in the
// bit that turns an upper-case letter into a lower-case one, and stay different.
TEST(AsciiCase, FoldsLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  for (const auto& c : std::vector<Case>{{"Authorization", "aUTHORIZATION", true},
                                         {"AZ", "az", true},
                                         {"[", "{", false},
                                         {"]", "}", false},
                                         {"\\", "|", false},
                                         {"@", "`", false},
                                         {"^", "~", false},
                                         {"_", "\x7f", false},
                                         {"\xc0", "\xe0", false},
                                         {"authorization[", "authorization{", false},
                                         {"a", "ab", false},
                                         {"", "", true}}) {
    EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
  // Only A to Z are lowered; punctuation and bytes at 0x80 and above pass unchanged.
  EXPECT_EQ(ascii_lower("AZaz[{@`^~\xc0"), "azaz[{@`^~\xc0");
}

}  // namespace
}  // namespace vexa::paths
