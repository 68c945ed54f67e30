#include "json/strict.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexa::json {
namespace {

struct Port {
  std::string name;
  std::string host;
  std::optional<std::uint16_t> port;
  std::uint32_t memory = 8192;
  std::vector<std::string> tags;

  static ReadResult<Port> read_json(const Value& v) {
    Record r(v, "struct Port");
    Port p;
    r.required("name", p.name).required("host", p.host).optional("port", p.port);
    r.defaulted("memory", p.memory).defaulted("tags", p.tags);
    return r.finish(std::move(p));
  }
};

struct Outer {
  Port server;
  static ReadResult<Outer> read_json(const Value& v) {
    Record r(v, "struct Outer");
    Outer o;
    r.required("server", o.server);
    return r.finish(std::move(o));
  }
};

TEST(StrictJson, ReadsRecordWithDefaultsAndIgnoresUnknownKeys) {
  auto p = read_text<Port>(R"({"host":"h","name":"A","extra":{"x":[1,2]}})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->name, "A");
  EXPECT_EQ(p->host, "h");
  EXPECT_FALSE(p->port);
  EXPECT_EQ(p->memory, 8192u);
  EXPECT_TRUE(p->tags.empty());
}

TEST(StrictJson, RefusesWhatTheRulesRefuse) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"name":"A","host":"h","memory":8192.0})", "invalid type: floating point `8192.0`, expected u32 at `memory`"},
      {R"({"name":"A","host":"h","memory":-1})", "invalid value: integer `-1`, expected u32 at `memory`"},
      {R"({"name":"A","host":"h","memory":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at `memory`"},
      {R"({"name":"A","host":"h","memory":"8192"})", "invalid type: string \"8192\", expected u32 at `memory`"},
      {R"({"name":"A","host":"h","memory":null})", "invalid type: null, expected u32 at `memory`"},
      {R"({"name":"A","host":"h","port":70000})", "invalid value: integer `70000`, expected u16 at `port`"},
      {R"({"name":null,"host":"h"})", "invalid type: null, expected a string at `name`"},
      {R"({"name":1,"host":"h"})", "invalid type: integer `1`, expected a string at `name`"},
      {R"({"host":"h"})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      {R"({"host":5})", "invalid type: integer `5`, expected a string at `host`"},
      {R"({"name":"A","name":"B","host":"h"})", "duplicate field `name`"},
      {R"({"name":"A","host":"h","extra":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"({"name":"A","host":"h","tags":["a",3]})", "invalid type: integer `3`, expected a string at `tags[1]`"},
      {R"("text")", "invalid type: string \"text\", expected struct Port"},
      {R"(null)", "invalid type: null, expected struct Port"},
  };
  for (const auto& c : cases) {
    auto p = read_text<Port>(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().text(), c.error) << c.text;
  }
}

TEST(StrictJson, BoundaryValuesOfUnsignedWidthsAreKept) {
  auto p = read_text<Port>(R"({"name":"A","host":"h","memory":4294967295,"port":0})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->memory, 4294967295u);
  EXPECT_EQ(p->port, 0);
  auto q = read_text<Port>(R"({"name":"A","host":"h","memory":0,"port":null})");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->memory, 0u);
  EXPECT_FALSE(q->port);
}

TEST(StrictJson, TrailingTextAndSyntaxErrorsFailWithoutRawBytes) {
  for (const char* text :
       {R"({"name":"A","host":"h"} x)", R"({"name":"A","host":"h"}{})", "{\"name\":\"\xff\x01\"", "[1,2"}) {
    auto p = read_text<Port>(text);
    ASSERT_FALSE(p) << text;
    EXPECT_NE(p.error().text().find("line"), std::string::npos) << p.error().text();
    for (unsigned char c : p.error().text()) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << p.error().text();
  }
  EXPECT_TRUE(read_text<Port>(" \n{\"name\":\"A\",\"host\":\"h\"}\n\t "));
}

TEST(StrictJson, NestedFailuresNameTheirPath) {
  auto o = read_text<Outer>(R"({"server":{"name":"A","host":"h","port":-1}})");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().text(), "invalid value: integer `-1`, expected u16 at `server.port`");
  auto m = read_text<Outer>(R"({"server":{"host":"h"}})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "missing field `name` at `server`");
}

TEST(StrictJson, WrongTypeWinsOverMissingKey) {
  auto p = read_text<Port>(R"({"memory":"x"})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "invalid type: string \"x\", expected u32 at `memory`");
}

TEST(StrictJson, RecordsMayBeGivenAsArraysInFieldOrder) {
  auto p = read_text<Port>(R"(["A","h",25565])");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->name, "A");
  EXPECT_EQ(p->port, 25565);
  EXPECT_EQ(p->memory, 8192u);
  auto short_form = read_text<Port>(R"(["A"])");
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error().text(), "invalid length 1, expected struct Port");
}

TEST(StrictJson, ArrayFormRefusesMoreValuesThanFields) {
  auto p = read_text<Port>(R"(["A","h",25565,8192,[],"extra"])");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "invalid length 6, expected fewer elements in array");
  EXPECT_TRUE(read_text<Port>(R"(["A","h",25565,8192,[]])"));
}

TEST(StrictJson, KeepLastRefusesRepeatsOnlyWhereARecordListsTheKey) {
  constexpr auto keep = RepeatedKeys::keep_last;
  // A listed key given twice still fails, in the record where it is repeated.
  auto listed = read_text<Outer>(R"({"server":{"name":"A","name":"B","host":"h"}})", keep);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), "duplicate field `name` at `server`");
  // Unlisted keys and whatever is inside skipped values may repeat.
  auto skipped = read_text<Port>(R"({"name":"A","x":1,"x":2,"extra":{"k":1,"k":[{"j":1,"j":2}]},"host":"h"})", keep);
  ASSERT_TRUE(skipped) << skipped.error().text();
  // Maps keep the later value and never show the note as an entry.
  auto map = read_text<std::map<std::string, int>>(R"({"a":1,"b":2,"a":3})", keep);
  ASSERT_TRUE(map) << map.error().text();
  EXPECT_EQ(*map, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
  // Raw values come without the note.
  auto raw = read_text<Value>(R"([{"v":1,"v":2}])", keep);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->dump(), R"([{"v":2}])");
  EXPECT_EQ(read_text<Port>(R"({"name":"A","x":1,"x":2,"host":"h"})").error().text(), "duplicate field `x`");
}

TEST(StrictJson, NoKeyOfADocumentIsTakenForTheReadersOwnNotes) {
  // Names that look like bookkeeping are ordinary keys in both modes: they neither
  // forge a repeat nor break a record, a map or a raw value.
  const std::string names[] = {"\\u0000repeated-keys", "\\u00ffrepeated-keys", "repeated-keys"};
  for (const auto& name : names) {
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      auto port = read_text<Port>("{\"" + name + "\":1,\"name\":\"A\",\"host\":\"h\"}", mode);
      ASSERT_TRUE(port) << name << ": " << port.error().text();
      auto forged = read_text<Port>("{\"" + name + "\":[\"name\"],\"name\":\"A\",\"host\":\"h\"}", mode);
      ASSERT_TRUE(forged) << name << ": " << forged.error().text();
      EXPECT_EQ(forged->name, "A");
      auto map = read_text<std::map<std::string, int>>("{\"" + name + "\":7}", mode);
      ASSERT_TRUE(map) << name;
      EXPECT_EQ(map->size(), 1u) << name;
      auto raw = read_text<Value>("[{\"" + name + "\":7}]", mode);
      ASSERT_TRUE(raw) << name;
      EXPECT_EQ((*raw)[0].size(), 1u) << name;
    }
  }
  // A byte that is not UTF-8 never reaches a key.
  EXPECT_FALSE(parse_strict("{\"\xffrepeated-keys\":[\"name\"]}", RepeatedKeys::keep_last));
}

TEST(StrictJson, NestingBeyondTheLimitIsRefusedWithItsPlace) {
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(parse_strict(nested(kMaxNesting, "[", "]")));
  EXPECT_TRUE(parse_strict(nested(kMaxNesting, "{\"a\":", "}"), RepeatedKeys::keep_last));
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {nested(kMaxNesting + 1, "[", "]"), "parse error at line 1, column 513: nesting deeper than 512 levels"},
      {"{\"s\":\"[{\\\"\",\n \"x\":" + nested(kMaxNesting, "[", "]") + "}",
       "parse error at line 2, column 517: nesting deeper than 512 levels"},
      // Far deeper input fails the same way, without exhausting the stack.
      {nested(100000, "{\"k\":[", "]}"), "parse error at line 1, column 1537: nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      auto doc = parse_strict(c.text, mode);
      ASSERT_FALSE(doc) << c.text.substr(0, 40);
      EXPECT_EQ(doc.error().text(), c.error);
    }
  }
}

TEST(StrictJson, MapsAndVectorsOfRecords) {
  auto m = read_text<std::map<std::string, Port>>(R"({"a":{"name":"A","host":"h"},"b":{"name":"B"}})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "missing field `host` at `b`");
  auto v = read_text<std::vector<Port>>(R"([{"name":"A","host":"h"}])");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 1u);
}

TEST(StrictJson, HugeObjectsStayFast) {
  // A hostile document with many keys, each given twice, must not take quadratic time.
  std::string text = "{";
  for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":1,";
  for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":2,";
  text += "\"name\":\"A\",\"host\":\"h\"}";
  EXPECT_TRUE(read_text<Port>(text, RepeatedKeys::keep_last));
  auto map =
      read_text<std::map<std::string, int>>(text.substr(0, text.rfind(",\"name\"")) + "}", RepeatedKeys::keep_last);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 200000u);
  EXPECT_EQ(map->at("k7"), 2);
}

}  // namespace
}  // namespace vexa::json
