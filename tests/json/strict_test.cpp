/*
 * Tests the strict JSON reader through read_text, parse_strict and the Record builder. Three small
 * record types list their members on a Record in a fixed order, and that order also sets which
 * position each value takes when a record is given as an array. Most tests read a text and check
 * either the filled fields or the exact Russian description of the failure, so the wording of
 * every message is part of what is tested. set_record_report installs a receiver that later reads
 * send type-naming reports to until nullptr clears it, so each test that sets one clears it before
 * it ends.
 */
#include "json/strict.h"

#include "json/errors.h"
#include "json/fast_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vexa::json {
namespace {

// Five members in the order Record is told about them, so the array form accepts at most five
// values, as ArrayFormRefusesMoreValuesThanFields checks.
struct Port {
  std::string name;
  std::string host;
  // Left as nullopt when "port" is absent or null, which BoundaryValuesOfUnsignedWidthsAreKept
  // relies on.
  std::optional<std::uint16_t> port;
  // The value that defaulted leaves in place when "memory" is absent;
  // ReadsRecordWithDefaultsAndIgnoresUnknownKeys expects 8192 back.
  std::uint32_t memory = 8192;
  std::vector<std::string> tags;

  // The call order is the array order: name, host, port, memory, tags. So ["A","h",25565] fills
  // name, host and port, and ["A"] fails on the missing host.
  static ReadResult<Port> read_json(const Value& v) {
    // The label given here is what the report receiver sees in parentheses, as in "(struct
    // Entry)"; the player's text leaves it out.
    Record r(v, "struct Port");
    Port p;
    r.required("name", p.name).required("host", p.host).optional("port", p.port);
    r.defaulted("memory", p.memory).defaulted("tags", p.tags);
    // finish hands back either the filled record or the failure Record collected. The tests show
    // that a member of the wrong type is reported ahead of a missing one.
    return r.finish(std::move(p));
  }
};

// Walks the text one UTF-8 sequence at a time so the tests can require every description to be
// valid UTF-8, even when the input held broken bytes.
bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII bytes count as one; any other lead byte is measured by detail::utf8_length, and a
    // length of 0 makes the whole text invalid.
    const std::size_t n = *p < 0x80 ? 1 : detail::utf8_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Nests a Port under "server", so failures inside it are named by a dotted path such as
// «server.port».
struct Outer {
  Port server;
  static ReadResult<Outer> read_json(const Value& v) {
    Record r(v, "struct Outer");
    Outer o;
    r.required("server", o.server);
    return r.finish(std::move(o));
  }
};

// A record with a member of every kind a failure can name: a text, a width-bound number
// and a choice among fixed names.
struct Entry {
  // A plain text member; null or a number here fails as "not a string".
  std::string name;
  // Reads only non-negative integers that fit in 64 bits; a quoted "1", -1 or a fraction each
  // fails with its own message.
  std::uint64_t size = 0;
  std::size_t mode = 0;

  // Three required members, so the array form takes at most three values and ["A",1,"fast",4] is
  // refused for having four.
  static ReadResult<Entry> read_json(const Value& v) {
    Record r(v, "struct Entry");
    Entry e;
    r.required("name", e.name).required("size", e.size);
    // read_unit_variant turns the name into the position of a matching entry in the list. Matching
    // is exact, so "Fast" and "быстро" are refused and the message lists the allowed names.
    r.required_with("mode", e.mode, [](const Value& m) { return read_unit_variant(m, {"fast", "slow"}); });
    return r.finish(std::move(e));
  }
};

// What reading `text` as a T says ("read" when nothing fails).
template <class T>
std::string failure_of(std::string_view text) {
  // The result is tested as a bool; text() is read only on failure, and a success becomes the word
  // "read" so it can be compared with the expected messages.
  auto r = read_text<T>(text);
  return r ? "read" : r.error().text();
}

// The player reads these descriptions inside the launcher's own messages: each names the
// fault in Russian, with its line and column or the member by its name, and the quick
// road and nlohmann's reader describe a broken text in the same words.
TEST(StrictJson, DescribesEachFailureInRussianWithItsPlace) {
  using namespace std::string_literals;
  // One input text and the exact description its failure must give.
  struct Case {
    std::string text;
    std::string description;
  };
  const Case cases[] = {
      {R"({"name":"A","size":)", "строка 1, столбец 20: неожиданный конец текста, ожидалось значение"},
      {"{\"name\":\"A\",\n \"size\" 5}",
       "строка 2, столбец 9: неожиданное число, ожидалось двоеточие после имени поля"},
      {R"({"name":"A","size":1 "mode":"fast"})", "строка 1, столбец 27: неожиданная строка, ожидалась запятая или «}»"},
      {R"([1,2)", "строка 1, столбец 5: неожиданный конец текста, ожидалась запятая или «]»"},
      {R"({"name":"A","size":1,"mode":"fast"} x)",
       "строка 1, столбец 37: недопустимый текст «x», ожидался конец текста"},
      {R"({name:"A"})", "строка 1, столбец 3: недопустимый текст «name», ожидалось имя поля в кавычках"},
      {"{\"name\":\xd0\x90}", "строка 1, столбец 9: недопустимый символ U+0410"},
      {"{\"name\":\xff}", "строка 1, столбец 9: недопустимый байт 0xFF"},
      {"{\"name\":\"A\tB\"}",
       "строка 1, столбец 11: управляющий символ U+0009 в строке: запишите его как \\u0009 или \\t"},
      {R"({"name":"A)", "строка 1, столбец 11: строка не закрыта кавычкой"},
      {"[\"a\nb\"]", "строка 1, столбец 4: управляющий символ U+000A в строке: запишите его как \\u000A или \\n"},
      {R"({"size":-x})", "строка 1, столбец 10: в числе после «-» должна идти цифра"},
      {"[1,\n1e400]", "строка 2, столбец 1: число «1e400» слишком велико"},
      {"{\"name\":\"A\0\"}"s,
       "строка 1, столбец 11: недопустимый нулевой байт (NUL); внутри строки запишите его как \\u0000"},
      {std::string(600, '['), "строка 1, столбец 513: вложенность глубже 512 уровней"},
      {R"({"size":1,"mode":"fast"})", "нет обязательного поля «name»"},
      {R"({"name":"A","size":"1","mode":"fast"})",
       "поле «size»: ожидается неотрицательное целое число, а не строка «1»"},
      {R"({"name":null,"size":1,"mode":"fast"})", "поле «name»: ожидается строка, а не null"},
      {R"({"name":"A","size":-1,"mode":"fast"})",
       "поле «size»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое число"},
      {R"({"name":"A","size":1,"mode":"Fast"})", "поле «mode»: неизвестное значение «Fast», допустимы: «fast», «slow»"},
      {R"({"name":"A","name":"B","size":1,"mode":"fast"})", "поле «name» указано дважды"},
      {R"(["A",1,"fast",4])", "значений в массиве: 4, а допустимо не больше 3"},
      {R"("A")", "ожидается объект, а не строка «A»"},
      // Columns count characters, as an editor shows them, whatever their bytes; a byte
      // order mark is not shown by one.
      {"{\"name\":\"ёжик\",\n \"имя\" 5}",
       "строка 2, столбец 8: неожиданное число, ожидалось двоеточие после имени поля"},
      {"{\"name\":\"ёжик\t\"}",
       "строка 1, столбец 14: управляющий символ U+0009 в строке: запишите его как \\u0009 или \\t"},
      {"{\"name\":\"ё\",\"size\":1e400}", "строка 1, столбец 20: число «1e400» слишком велико"},
      {"{\"name\":\"ё\0\"}"s,
       "строка 1, столбец 11: недопустимый нулевой байт (NUL); внутри строки запишите его как \\u0000"},
      {"{\"name\":\"ё\",\"size\":\xff}", "строка 1, столбец 20: недопустимый байт 0xFF"},
      {"\xEF\xBB\xBF{\"name\" 1}", "строка 1, столбец 9: неожиданное число, ожидалось двоеточие после имени поля"},
      // Values are quoted as they are, Cyrillic included; only what shows nothing or would
      // turn the message around is escaped.
      {R"({"name":"A","size":"восемь","mode":"fast"})",
       "поле «size»: ожидается неотрицательное целое число, а не строка «восемь»"},
      {R"({"name":"A","size":1,"mode":"быстро"})",
       "поле «mode»: неизвестное значение «быстро», допустимы: «fast», «slow»"},
      {R"({"name":"A","size":"a\u202eb\u0007","mode":"fast"})",
       "поле «size»: ожидается неотрицательное целое число, а не строка «a\\u202eb\\x07»"},
  };
  // Each text must fail as an Entry and give exactly its expected description.
  for (const auto& c : cases) {
    // The trace is cut to 60 characters because one case is 600 brackets long.
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 60)));
    auto e = read_text<Entry>(c.text);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), c.description);
    // Only texts that fail to parse at all are also given to the reference reader. Texts that
    // parse and then fail as a record, such as a missing field, have no syntax fault for it to
    // describe.
    if (!parse_strict(c.text)) {
      // Repeated keys are refused here, as read_text does by default, so both readers see the same
      // rules.
      const auto reference = detail::parse_described(c.text, RepeatedKeys::refuse);
      ASSERT_FALSE(reference);
      EXPECT_EQ(reference.error().text(), c.description);
    }
  }
  // A bound is named where a person would type it (a port's 65535). The limits of 32 and
  // 64 bits are no such number: the text names the kind of number, and the limit only
  // when the value went past it.
  const std::pair<std::string, std::string> widths[] = {
      {failure_of<std::uint16_t>("70000"),
       "целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {failure_of<std::int16_t>("\"1\""), "ожидается целое число от -32768 до 32767, а не строка «1»"},
      {failure_of<std::uint32_t>("-1"),
       "целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое число"},
      {failure_of<std::uint32_t>("4294967296"),
       "целое число «4294967296» вне допустимого диапазона, ожидается неотрицательное целое число не больше "
       "4294967295"},
      {failure_of<std::uint64_t>("1.5"), "ожидается неотрицательное целое число, а не дробное число «1.5»"},
      {failure_of<std::int32_t>("-2147483649"),
       "целое число «-2147483649» вне допустимого диапазона, ожидается целое число не меньше -2147483648"},
      {failure_of<std::int64_t>("9223372036854775808"),
       "целое число «9223372036854775808» вне допустимого диапазона, ожидается целое число не больше "
       "9223372036854775807"},
      {failure_of<std::int64_t>("null"), "ожидается целое число, а не null"},
  };
  // Each pair holds what the read said and what it should say; one loop compares them all.
  for (const auto& [failure, description] : widths) EXPECT_EQ(failure, description);
  // A member deeper in the document is named by its whole path.
  auto nested = read_text<std::vector<Entry>>(R"([{"name":"A","size":1,"mode":"fast"},{"name":"B","mode":1}])");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text(), "поле «[1].mode»: ожидается одно из значений «fast», «slow», а не целое число «1»");
  // A map entry's key begins the path, so the missing size inside entry "сборка" is named
  // «сборка.size».
  auto missing = read_text<std::map<std::string, Entry>>(R"({"сборка":{"name":"B","mode":"slow"}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "нет обязательного поля «сборка.size»");
}

// A failure that names a type is described to the player without the type's name; the
// receiver of the reports (the log) gets it once, from the read that failed, however
// often the failure is described afterwards.
TEST(StrictJson, TheTypeNameGoesToTheReportOnceNotToThePlayer) {
  // Collects every line the reader reports while this test runs.
  std::vector<std::string> reports;
  // The lambda holds a reference to the local vector, so the receiver is cleared at the end before
  // that vector goes out of scope.
  set_record_report([&](const std::string& line) { reports.push_back(line); });
  // The second element is the number 5 where an Entry is expected, a failure that names the struct
  // Entry type.
  auto record = read_text<std::vector<Entry>>(R"([{"name":"A","size":1,"mode":"fast"},5])");
  // 70000 does not fit the u16 port, a failure that names that width.
  auto width = read_text<Port>(R"({"name":"A","host":"h","port":70000})");
  // A missing member names no type, so this read sends no report.
  auto field = read_text<Entry>(R"({"name":"A"})");
  ASSERT_FALSE(record);
  ASSERT_FALSE(width);
  ASSERT_FALSE(field);
  // The missing field names no type.
  const std::vector<std::string> expected = {
      "Ошибка чтения JSON (struct Entry): ожидается объект, а не целое число «5»",
      "Ошибка чтения JSON (u16): целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535"};
  // Exactly two reports, one from each read whose failure named a type, in the order the reads
  // ran.
  EXPECT_EQ(reports, expected);
  // The errors are described twice; had text() sent reports, the list would grow and the check
  // after the loop would fail.
  for (int i = 0; i < 2; ++i) {
    // The player's text gives the element's place and leaves out the type name the report carried.
    EXPECT_EQ(record.error().text(), "элемент «[1]»: ожидается объект, а не целое число «5»");
    EXPECT_EQ(width.error().text(),
              "поле «port»: целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535");
    EXPECT_EQ(field.error().text(), "нет обязательного поля «size»");
  }
  // Unchanged after the descriptions were built, so reports come from the failed read and not from
  // text().
  EXPECT_EQ(reports, expected);
  // Nothing receives reports once none is set.
  set_record_report(nullptr);
  // This read fails with a type-naming error, but with no receiver set nothing reaches the vector.
  EXPECT_FALSE(read_text<Entry>("5"));
  EXPECT_EQ(reports, expected);
}

// Every record's words, whatever their number and gender ("настройки", "новость",
// "описание сборки"), stand where no word of the sentence has to agree with them: the
// sentence around them is the same for each, and they name the object it speaks of.
TEST(StrictJson, EveryRecordNameReadsRightInEverySentence) {
  // A label for the trace and a builder of one message about a record of the given type.
  struct Sentence {
    const char* what;
    std::function<ReadError(std::string_view type)> say;
  };
  // Four sentences: not an object, too many values (7 of 5, and 2 of 1), and no form fitting among
  // a field "url" or the fields "archive" and "entry".
  const Sentence sentences[] = {
      {"not an object", [](std::string_view type) { return not_a_record(Value("x"), type); }},
      {"too many values", [](std::string_view type) { return too_many_values(7, 5, type); }},
      {"one too many", [](std::string_view type) { return too_many_values(2, 1, type); }},
      {"no form fits",
       [](std::string_view type) {
         return no_variant_matched(type, {{"url"}, {"archive", "entry"}});
       }},
  };
  // Whatever these messages report is dropped by an empty receiver, which is cleared again after
  // the loop.
  set_record_report([](const std::string&) {});
  for (const auto& sentence : sentences) {
    SCOPED_TRACE(sentence.what);
    std::optional<std::string> frame;
    // Every known record type with the words that stand for it in a player's message.
    for (const auto& record : detail::record_words()) {
      SCOPED_TRACE(std::string(record.type));
      // Builds the sentence for this record type and takes its text as the player would read it.
      std::string text = sentence.say(record.type).text();
      const std::string named = "(" + std::string(record.words) + ")";
      const auto at = text.find(named);
      // The record's words must appear in parentheses; otherwise the replacement below would have
      // nothing to cut out.
      ASSERT_NE(at, std::string::npos) << text;
      // Cutting the words out leaves the sentence frame. The first record's frame becomes the
      // reference, and every other record's frame must match it exactly.
      text.replace(at, named.size(), "(…)");
      if (!frame) frame = text;
      EXPECT_EQ(text, *frame);
    }
  }
  // Cleared again so the receiver set above stops getting reports.
  set_record_report(nullptr);
  // As the player reads them, for a plural, a feminine, a neuter and a masculine name.
  struct Case {
    // Internal type label; the player sees the words mapped to it instead.
    std::string_view type;
    std::string not_an_object;
    std::string too_many;
  };
  const Case cases[] = {
      {"struct PackOverride", "ожидается объект (настройки сборки), а не строка «x»",
       "значений в массиве (настройки сборки): 7, а допустимо не больше 5"},
      {"struct NewsItemJson", "ожидается объект (новость), а не строка «x»",
       "значений в массиве (новость): 7, а допустимо не больше 5"},
      {"struct PackInfoJson", "ожидается объект (описание сборки), а не строка «x»",
       "значений в массиве (описание сборки): 7, а допустимо не больше 5"},
      {"unit variant Loader::Vanilla", "ожидается объект (загрузчик Vanilla), а не строка «x»",
       "значений в массиве (загрузчик Vanilla): 7, а допустимо не больше 5"},
  };
  // Both messages must come out word for word for each kind of name.
  for (const auto& c : cases) {
    EXPECT_EQ(not_a_record(Value("x"), c.type).text(), c.not_an_object);
    EXPECT_EQ(too_many_values(7, 5, c.type).text(), c.too_many);
  }
  // A type with no single field layout lists every form it accepts, each with its field names in
  // guillemets.
  EXPECT_EQ(no_variant_matched("untagged enum ManifestFileSource", {{"url"}, {"archive", "entry"}}).text(),
            "ожидается объект (источник файла) со строковым полем «url» или со строковыми полями «archive» и «entry»");
}

TEST(StrictJson, ReadsRecordWithDefaultsAndIgnoresUnknownKeys) {
  // The unknown member "extra", nested value and all, is skipped without a complaint.
  auto p = read_text<Port>(R"({"host":"h","name":"A","extra":{"x":[1,2]}})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->name, "A");
  EXPECT_EQ(p->host, "h");
  // No "port" given, so the optional stays empty.
  EXPECT_FALSE(p->port);
  EXPECT_EQ(p->memory, 8192u);
  // Absent "tags" leaves the default empty vector.
  EXPECT_TRUE(p->tags.empty());
}

TEST(StrictJson, RefusesWhatTheRulesRefuse) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text breaks one rule for Port and must give exactly the message beside it.
  const Case cases[] = {
      {R"({"name":"A","host":"h","memory":8192.0})",
       "поле «memory»: ожидается неотрицательное целое число, а не дробное число «8192.0»"},
      {R"({"name":"A","host":"h","memory":-1})",
       "поле «memory»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое число"},
      {R"({"name":"A","host":"h","memory":4294967296})",
       "поле «memory»: целое число «4294967296» вне допустимого диапазона, ожидается неотрицательное целое число не "
       "больше 4294967295"},
      {R"({"name":"A","host":"h","memory":"8192"})",
       "поле «memory»: ожидается неотрицательное целое число, а не строка «8192»"},
      {R"({"name":"A","host":"h","memory":null})", "поле «memory»: ожидается неотрицательное целое число, а не null"},
      {R"({"name":"A","host":"h","port":70000})",
       "поле «port»: целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {R"({"name":null,"host":"h"})", "поле «name»: ожидается строка, а не null"},
      {R"({"name":1,"host":"h"})", "поле «name»: ожидается строка, а не целое число «1»"},
      {R"({"host":"h"})", "нет обязательного поля «name»"},
      {R"({})", "нет обязательного поля «name»"},
      {R"({"host":5})", "поле «host»: ожидается строка, а не целое число «5»"},
      {R"({"name":"A","name":"B","host":"h"})", "поле «name» указано дважды"},
      {R"({"name":"A","host":"h","extra":{"k":1,"k":2}})", "поле «k» указано дважды"},
      {R"({"name":"A","host":"h","tags":["a",3]})", "элемент «tags[1]»: ожидается строка, а не целое число «3»"},
      {R"("text")", "ожидается объект, а не строка «text»"},
      {R"(null)", "ожидается объект, а не null"},
  };
  // Every case must fail, with its exact description.
  for (const auto& c : cases) {
    auto p = read_text<Port>(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().text(), c.error) << c.text;
  }
}

TEST(StrictJson, BoundaryValuesOfUnsignedWidthsAreKept) {
  // 4294967295 is the largest value a uint32 holds and 0 the smallest port; both must be read as
  // given.
  auto p = read_text<Port>(R"({"name":"A","host":"h","memory":4294967295,"port":0})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->memory, 4294967295u);
  EXPECT_EQ(p->port, 0);
  // null for an optional member means absent, not an error.
  auto q = read_text<Port>(R"({"name":"A","host":"h","memory":0,"port":null})");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->memory, 0u);
  EXPECT_FALSE(q->port);
}

TEST(StrictJson, TrailingTextAndSyntaxErrorsFailWithoutRawBytes) {
  // Each text has trailing text or a broken byte on the first line, so every description must open
  // with "строка 1, столбец ".
  for (const char* text : {R"({"name":"A","host":"h"} x)", R"({"name":"A","host":"h"}{})", "{\"name\":\"\xff\x01\"",
                           "[1,2", "[1,\xff]", "{\"\xd0\":1}", "[1,1e999\x01]"}) {
    auto p = read_text<Port>(text);
    ASSERT_FALSE(p) << text;
    const std::string description = p.error().text();
    EXPECT_TRUE(description.starts_with("строка 1, столбец ")) << description;
    // Russian words, and nothing of the input but printable characters.
    EXPECT_TRUE(is_utf8(description)) << description;
    // No byte below 0x20, no 0x7F and no 0xFF, so no control or invalid byte of the input can be
    // echoed into the message.
    for (unsigned char c : description) EXPECT_TRUE(c >= 0x20 && c != 0x7f && c != 0xff) << description;
  }
  // Spaces, newlines and tabs around the document are allowed.
  EXPECT_TRUE(read_text<Port>(" \n{\"name\":\"A\",\"host\":\"h\"}\n\t "));
}

TEST(StrictJson, NestedFailuresNameTheirPath) {
  // The bound for u16 is named, so -1 gives "от 0 до 65535" rather than just "non-negative".
  auto o = read_text<Outer>(R"({"server":{"name":"A","host":"h","port":-1}})");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().text(),
            "поле «server.port»: целое число «-1» вне допустимого диапазона, ожидается целое число от 0 до 65535");
  // The missing member of a nested record is named by its whole path.
  auto m = read_text<Outer>(R"({"server":{"host":"h"}})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "нет обязательного поля «server.name»");
}

TEST(StrictJson, WrongTypeWinsOverMissingKey) {
  // Both required members are missing, yet the wrong-typed "memory" is what gets reported.
  auto p = read_text<Port>(R"({"memory":"x"})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "поле «memory»: ожидается неотрицательное целое число, а не строка «x»");
}

TEST(StrictJson, RecordsMayBeGivenAsArraysInFieldOrder) {
  // The third value goes to port; memory and tags keep their defaults.
  auto p = read_text<Port>(R"(["A","h",25565])");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->name, "A");
  EXPECT_EQ(p->port, 25565);
  EXPECT_EQ(p->memory, 8192u);
  auto short_form = read_text<Port>(R"(["A"])");
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error().text(), "нет обязательного поля «host»");
}

TEST(StrictJson, ArrayFormRefusesMoreValuesThanFields) {
  // Six values against five members is refused; the line after shows that exactly five are
  // accepted.
  auto p = read_text<Port>(R"(["A","h",25565,8192,[],"extra"])");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "значений в массиве: 6, а допустимо не больше 5");
  EXPECT_TRUE(read_text<Port>(R"(["A","h",25565,8192,[]])"));
}

TEST(StrictJson, KeepLastRefusesRepeatsOnlyWhereARecordListsTheKey) {
  // In this mode a later value takes the place of an earlier one, except for keys a record lists.
  constexpr auto keep = RepeatedKeys::keep_last;
  // A listed key given twice still fails, in the record where it is repeated.
  auto listed = read_text<Outer>(R"({"server":{"name":"A","name":"B","host":"h"}})", keep);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), "поле «server.name» указано дважды");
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
  // Without keep_last the same unlisted repeat is refused.
  EXPECT_EQ(read_text<Port>(R"({"name":"A","x":1,"x":2,"host":"h"})").error().text(), "поле «x» указано дважды");
}

TEST(StrictJson, NoKeyOfADocumentIsTakenForTheReadersOwnNotes) {
  // Names that look like bookkeeping are ordinary keys in both modes: they neither
  // forge a repeat nor break a record, a map or a raw value.
  const std::string names[] = {"\\u0000repeated-keys", "\\u00ffrepeated-keys", "repeated-keys"};
  for (const auto& name : names) {
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      // Each name, used as an ordinary key with a number, must leave Port readable in both modes.
      auto port = read_text<Port>("{\"" + name + "\":1,\"name\":\"A\",\"host\":\"h\"}", mode);
      ASSERT_TRUE(port) << name << ": " << port.error().text();
      // Giving that key an array with "name" in it must not make the single real "name" count as
      // repeated.
      auto forged = read_text<Port>("{\"" + name + "\":[\"name\"],\"name\":\"A\",\"host\":\"h\"}", mode);
      ASSERT_TRUE(forged) << name << ": " << forged.error().text();
      EXPECT_EQ(forged->name, "A");
      // The key stays one ordinary map entry, so the map has exactly one.
      auto map = read_text<std::map<std::string, int>>("{\"" + name + "\":7}", mode);
      ASSERT_TRUE(map) << name;
      EXPECT_EQ(map->size(), 1u) << name;
      // A raw object keeps the key as its only member.
      auto raw = read_text<Value>("[{\"" + name + "\":7}]", mode);
      ASSERT_TRUE(raw) << name;
      EXPECT_EQ((*raw)[0].size(), 1u) << name;
    }
  }
  // A byte that is not UTF-8 never reaches a key.
  EXPECT_FALSE(parse_strict("{\"\xffrepeated-keys\":[\"name\"]}", RepeatedKeys::keep_last));
}

TEST(StrictJson, NestingBeyondTheLimitIsRefusedWithItsPlace) {
  // Builds depth copies of open, then 1, then depth copies of close.
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Exactly kMaxNesting levels parse, for arrays and for objects in keep_last mode alike.
  EXPECT_TRUE(parse_strict(nested(kMaxNesting, "[", "]")));
  EXPECT_TRUE(parse_strict(nested(kMaxNesting, "{\"a\":", "}"), RepeatedKeys::keep_last));
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case has the exact position where nesting goes too deep, checked in both modes.
  const Case cases[] = {
      {nested(kMaxNesting + 1, "[", "]"), "строка 1, столбец 513: вложенность глубже 512 уровней"},
      {"{\"s\":\"[{\\\"\",\n \"x\":" + nested(kMaxNesting, "[", "]") + "}",
       "строка 2, столбец 517: вложенность глубже 512 уровней"},
      // Far deeper input fails the same way, without exhausting the stack.
      {nested(100000, "{\"k\":[", "]}"), "строка 1, столбец 1537: вложенность глубже 512 уровней"},
  };
  // Both modes must fail the same way at the same place.
  for (const auto& c : cases) {
    for (auto mode : {RepeatedKeys::refuse, RepeatedKeys::keep_last}) {
      auto doc = parse_strict(c.text, mode);
      ASSERT_FALSE(doc) << c.text.substr(0, 40);
      EXPECT_EQ(doc.error().text(), c.error);
    }
  }
}

TEST(StrictJson, MapsAndVectorsOfRecords) {
  // Entry "b" lacks host, so the failure is named «b.host».
  auto m = read_text<std::map<std::string, Port>>(R"({"a":{"name":"A","host":"h"},"b":{"name":"B"}})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "нет обязательного поля «b.host»");
  // A vector of one valid Port reads with its single element.
  auto v = read_text<std::vector<Port>>(R"([{"name":"A","host":"h"}])");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 1u);
}

TEST(StrictJson, HugeObjectsStayFast) {
  // A hostile document with many keys, each given twice, must not take quadratic time.
  std::string text = "{";
  // 200000 distinct keys with 1, then the same keys again with 2, so every key repeats.
  for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":1,";
  for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":2,";
  // Port needs name and host, which are added last.
  text += "\"name\":\"A\",\"host\":\"h\"}";
  // All repeats here are unlisted keys, so keep_last lets the read succeed.
  EXPECT_TRUE(read_text<Port>(text, RepeatedKeys::keep_last));
  auto map =
      read_text<std::map<std::string, int>>(text.substr(0, text.rfind(",\"name\"")) + "}", RepeatedKeys::keep_last);
  ASSERT_TRUE(map);
  // One entry per distinct key, with k7 keeping its later value, 2.
  EXPECT_EQ(map->size(), 200000u);
  EXPECT_EQ(map->at("k7"), 2);
}

}  // namespace
}  // namespace vexa::json
