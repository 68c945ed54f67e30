// The quick reader against nlohmann's reader on the same texts: whatever the quick one
// takes, nlohmann's takes too, with the same value down to the kind of every number;
// whatever it refuses ends with nlohmann's own verdict and description.
#include "json/fast_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/mutate.h"

namespace vexa::json {
namespace {

// Equal values of equal kinds at every node (nlohmann's == takes 1, 1u and 1.0 as equal).
bool same(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      return true;
    }
    case Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    }
    case Value::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return a == b;
  }
}

// A description still in nlohmann's English, or one the translation did not recognise.
bool untranslated(std::string_view description) {
  for (std::string_view word :
       {"error", "expected", "invalid", "last read", "overflow", "literal", "input", "ошибка в записи JSON"})
    if (description.find(word) != std::string_view::npos) return true;
  return !description.starts_with("строка ");
}

struct Outcome {
  bool quick_took = false;
  std::string problem;  // empty when the quick reader agrees with nlohmann's
};

Outcome compare(std::string_view text, RepeatedKeys mode) {
  Outcome out;
  detail::DocumentBuilder quick(mode);
  out.quick_took = detail::read_fast(text, quick);
  const auto reference = detail::parse_described(text, mode);
  const auto strict = parse_strict(text, mode);
  if (out.quick_took) {
    if (!reference) out.problem = "only the quick reader took it: " + reference.error().text();
    else if (!same(quick.take_root(), *reference)) out.problem = "the two readers built different values";
  }
  if (strict.has_value() != reference.has_value()) out.problem = "parse_strict disagrees with nlohmann's reader";
  else if (!strict && strict.error().text() != reference.error().text())
    out.problem = "another description: " + strict.error().text() + " / " + reference.error().text();
  else if (strict && !same(*strict, *reference)) out.problem = "parse_strict built another value";
  else if (!strict && strict.error().kind == ReadError::Kind::syntax && untranslated(strict.error().text()))
    out.problem = "not described in Russian: " + strict.error().text();
  return out;
}

TEST(FastReader, TakesValidDocumentsAsNlohmannsReaderDoes) {
  const std::string valid[] = {
      "0",
      "-0",
      "1",
      "-1",
      "0.5",
      "-0.0",
      "1e0",
      "1E+2",
      "1e-2",
      "123.456e-7",
      "0.1",
      "1e22",
      "5e-324",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "1e-400",
      "-1e-400",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "-123456789012345678901234567890.5",
      "true",
      "false",
      "null",
      "\"\"",
      "[]",
      "{}",
      " \t\r\n[ ] ",
      "[1,[2,[3,{}]],{\"a\":[]}]",
      R"("\" \\ \/ \b \f \n \r \t")",
      R"("\u0000\u001f\u0041\u00e9\u20AC\uffff")",
      R"("\ud83d\ude00\uD834\uDD1E")",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf\"",
      "\xEF\xBB\xBF{\"bom\":1}",
      R"({"b":1,"a":2,"\u00e9":3,"A":4,"":5,"aa":[true,null]})",
      "{\"\xd0\xbf\xd1\x83\xd1\x82\xd1\x8c\":\"\xd0\xbc\xd0\xbe\xd0\xb4\xd1\x8b/a.jar\",\"size\":12}",
      R"({"files":[{"path":"mods/a.jar","size":1,"sha256":"00","source":{"archive":"a","entry":"x"}}]})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17})",
  };
  for (const auto& text : valid) {
    const auto out = compare(text, RepeatedKeys::refuse);
    EXPECT_TRUE(out.quick_took) << text;
    EXPECT_EQ(out.problem, "") << text;
  }
  // Repeated keys: refused in one mode, the later value kept in the other.
  for (const char* text : {R"({"a":1,"a":{"b":2}})", R"([{"x":[1],"y":2,"x":[3]}])"}) {
    EXPECT_EQ(compare(text, RepeatedKeys::refuse).problem, "") << text;
    const auto kept = compare(text, RepeatedKeys::keep_last);
    EXPECT_TRUE(kept.quick_took) << text;
    EXPECT_EQ(kept.problem, "") << text;
  }
}

TEST(FastReader, RefusesWhatNlohmannsReaderRefusesWithItsDescription) {
  const std::string invalid[] = {
      "",
      " ",
      "\xEF\xBB",
      "\xEF\xBB\xBF",
      "\xEF[]",
      "01",
      "-",
      "-a",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "-Infinity",
      "1e400",
      "-1e400",
      "tru",
      "nul",
      "truex",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":}",
      "{,}",
      "[",
      "]",
      "{\"a\":1",
      "[1]]",
      "[1] 2",
      "{} {}",
      "// c\n1",
      "/* c */1",
      "'a'",
      "\"a",
      "\"a\\\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "\"\\udbff\\udbff\"",
      "\"\x01\"",
      "\"\x1f\"",
      "\"\t\"",
      "\"\n\"",
      "\"\x80\"",
      "\"\xc0\x80\"",
      "\"\xc1\xbf\"",
      "\"\xe0\x80\x80\"",
      "\"\xe0\x9f\xbf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf0\x80\x80\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xc3\"",
      "\"\xe2\x82\"",
      "\"\xff\"",
      "\xc3\xa9",
      std::string("[1,\0 2]", 7),
      R"({"a":1,"a":2})",
      R"({"a":{"b":1,"b":2}})",
  };
  for (const auto& text : invalid) {
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      const auto out = compare(text, mode);
      EXPECT_EQ(out.problem, "") << text;
    }
    if (text.find("\"a\":1,\"a\"") == std::string::npos && text.find("\"b\":1,\"b\"") == std::string::npos) {
      EXPECT_FALSE(parse_strict(text)) << text;
    }
  }
}

// nlohmann's reader takes a NUL byte for the end of the text, so a document followed by
// one and anything at all used to read as the document alone. A raw NUL has no place in
// JSON text: both readers refuse it wherever it stands, and the description names it
// and its place like any other syntax error.
TEST(FastReader, BothReadersRefuseARawNulAnywhere) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"{\"name\":\"A\",\"host\":\"h\"}\0anything"s, 1, 24},
      {"2.4\0e-324"s, 1, 4},
      {"1\0"s, 1, 2},
      {"[1]\0\0"s, 1, 4},
      {"{}\n \0"s, 2, 2},
      {"\0"s, 1, 1},
      {"\0{}"s, 1, 1},
      {" \0 {}"s, 1, 2},
      {"\xEF\xBB\xBF\0{}"s, 1, 1},  // an editor shows no byte order mark
      {"[1,\0 2]"s, 1, 4},
      {"{\"a\"\0:1}"s, 1, 5},
      {"{\"a\":\0}"s, 1, 6},
      {"tru\0e"s, 1, 4},
      {"-\0"s, 1, 2},
      {"1.\0"s, 1, 3},
      {"\"a\0b\""s, 1, 3},
      {"[\"x\",\n\"\0\"]"s, 2, 2},
  };
  for (const auto& [text, line, column] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    detail::DocumentBuilder quick(RepeatedKeys::refuse);
    EXPECT_FALSE(detail::read_fast(text, quick));
    const std::string place = "строка " + std::to_string(line) + ", столбец " + std::to_string(column) + ":";
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      const auto strict = parse_strict(text, mode);
      ASSERT_FALSE(strict) << strict->dump();
      EXPECT_EQ(strict.error().path, "");
      EXPECT_TRUE(strict.error().what.starts_with(place)) << strict.error().what;
      EXPECT_NE(strict.error().what.find("NUL"), std::string::npos) << strict.error().what;
      const auto reference = detail::parse_described(text, mode);
      ASSERT_FALSE(reference);
      EXPECT_EQ(reference.error().text(), strict.error().text());
    }
  }
  // A fault before the NUL is the one reported, as it would be without it.
  const auto earlier = parse_strict("{} x\0"s);
  ASSERT_FALSE(earlier);
  EXPECT_EQ(earlier.error().text(), parse_strict("{} x").error().text());
  // Written as an escape, a NUL is an ordinary character of a string.
  const auto escaped = parse_strict(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped);
  EXPECT_EQ((*escaped)[0].get<std::string>(), "a\0b"s);
}

// Broken and odd texts made from valid ones, a byte at a time, the way a fuzzer makes
// them: the two readers must agree on every one.
TEST(FastReader, AgreesWithNlohmannsReaderOnMutatedDocuments) {
  const std::string seeds[] = {
      R"({"schemaVersion":1,"packId":"p","files":[{"path":"mods/a.jar","size":12,"sha256":"ab","required":false,"source":{"url":"https://x/y"}}],"java":null})",
      R"([0,-0,1.5e-3,-12,18446744073709551615,"\u00e9\ud83d\ude00\n",true,false,null,{},[]])",
      "{\"\xd0\xb8\xd0\xbc\xd1\x8f\":\"\xe2\x82\xac\xf0\x9f\x98\x80\",\"a\":{\"a\":{\"a\":[1,2,{\"b\":\"c\"}]}}}",
  };
  const std::string alphabet = "{}[]:,\"\\/ \t\n0123456789-+.eEtrufalsn\x7f\x80\xbf\xc3\xe2\xed\xf0\xf4\xff\x01u";
  std::mt19937 random(20240611);
  int taken = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string text = test::mutate(seeds[round % std::size(seeds)], random, alphabet, 3);
    const auto mode = round % 2 ? RepeatedKeys::keep_last : RepeatedKeys::refuse;
    const auto out = compare(text, mode);
    ASSERT_EQ(out.problem, "") << text;
    taken += out.quick_took;
  }
  EXPECT_GT(taken, 0);  // some mutations stay valid, and the quick reader takes them
}

}  // namespace
}  // namespace vexa::json
