/*
 * Checks the strict JSON reading and writing of the catalog records PackInfoJson, Loader,
 * ServerRef and PackSourceRef, and the legacy index reader. Each test feeds text to
 * json::read_text<T> or parse_legacy_index. It then compares either to_json(...).dump() with an
 * exact string or error().text() with the exact Russian message shown to the player. Most pack
 * cases start from kMinimal and use with() to add members to it. The record-report test installs a
 * log hook with json::set_record_report and clears it before the vector the hook writes into goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_info.h"

namespace vexa::catalog {
namespace {

// Holds only schemaVersion, id, name, version, minecraft, loader and manifestUrl, so every other
// member takes its default; the refusal cases below change this baseline one member at a time.
constexpr const char* kMinimal = R"({"schemaVersion":1,"id":"p","name":"P","version":"1.0","minecraft":"1.20.1",)"
                                 R"("loader":{"type":"vanilla"},"manifestUrl":"https://github.com/o/p/m.json"})";

// The minimal description with `extra` spliced in as further members.
std::string with(const std::string& extra) {
  std::string s = kMinimal;
  // kMinimal ends with its closing brace, so inserting at size() - 1 puts the new members last:
  // with(R"("x":1)") ends in ...m.json","x":1}. A key that is already present, such as id,
  // therefore appears a second time.
  s.insert(s.size() - 1, "," + extra);
  return s;
}

// Missing summary and description read as empty strings; cover, minMemoryMb and server read as
// absent; recommendedMemoryMb reads as 8192 and news as ForLauncher/news.json. The writer emits
// every key in a fixed order, with null for each absent optional, so summary and description land
// between name and version.
TEST(PackInfoJson, MinimalDescriptionTakesDefaultsAndWritesAllKeys) {
  auto info = json::read_text<PackInfoJson>(kMinimal);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->summary, "");
  EXPECT_FALSE(info->cover);
  EXPECT_EQ(info->recommended_memory_mb, 8192u);
  EXPECT_FALSE(info->min_memory_mb);
  EXPECT_FALSE(info->server);
  EXPECT_EQ(info->news, "ForLauncher/news.json");
  EXPECT_EQ(to_json(*info).dump(),
            R"({"schemaVersion":1,"id":"p","name":"P","summary":"","description":"","cover":null,)"
            R"("version":"1.0","minecraft":"1.20.1","loader":{"type":"vanilla"},"recommendedMemoryMb":8192,)"
            R"("minMemoryMb":null,"manifestUrl":"https://github.com/o/p/m.json","server":null,)"
            R"("news":"ForLauncher/news.json"})");
}

TEST(PackInfoJson, FullDescriptionRoundTrips) {
  // The values sit at the edges of their ranges: recommendedMemoryMb is 0 and minMemoryMb is
  // 4294967295, the largest 32-bit unsigned value.
  const std::string full = R"({"schemaVersion":1,"id":"p","name":"P","summary":"s","description":"d","cover":"c.png",)"
                           R"("version":"1.0","minecraft":"1.20.1","loader":{"type":"forge","version":"47.2.0"},)"
                           R"("recommendedMemoryMb":0,"minMemoryMb":4294967295,"manifestUrl":"https://github.com/m",)"
                           R"("server":{"name":"A","host":"a.vexacraft.example","port":25565},"news":""})";
  auto info = json::read_text<PackInfoJson>(full);
  ASSERT_TRUE(info) << info.error().text();
  // The text is already in writer order, so the compact dump must reproduce it byte for byte.
  EXPECT_EQ(to_json(*info).dump(), full);
  // Reading back the two-space indented dump shows that layout whitespace does not change the
  // record.
  auto again = json::read_text<PackInfoJson>(to_json(*info).dump(2));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *info);
}

TEST(PackInfoJson, StrictReaderRefusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Messages name the field path, such as server.port for a nested member. They tell a fraction, a
  // string or null apart from an integer, and they give the upper bound only when the value
  // exceeds it: -1 is held against "non-negative" alone, while 4294967296 adds "not greater than
  // 4294967295". A duplicate is refused even inside an ignored unknown member, and it is reported
  // before a missing schemaVersion.
  const Case cases[] = {
      {with(R"("recommendedMemoryMb":8192.0)"),
       "поле «recommendedMemoryMb»: ожидается неотрицательное целое число, а не дробное число «8192.0»"},
      {with(R"("recommendedMemoryMb":-1)"),
       "поле «recommendedMemoryMb»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое "
       "число"},
      {with(R"("recommendedMemoryMb":4294967296)"),
       "поле «recommendedMemoryMb»: целое число «4294967296» вне допустимого диапазона, ожидается "
       "неотрицательное целое число не больше 4294967295"},
      {with(R"("recommendedMemoryMb":"8192")"),
       "поле «recommendedMemoryMb»: ожидается неотрицательное целое число, а не строка «8192»"},
      {with(R"("recommendedMemoryMb":null)"),
       "поле «recommendedMemoryMb»: ожидается неотрицательное целое число, а не null"},
      {with(R"("summary":null)"), "поле «summary»: ожидается строка, а не null"},
      {with(R"("news":null)"), "поле «news»: ожидается строка, а не null"},
      {R"({"schemaVersion":1,"id":null})", "поле «id»: ожидается строка, а не null"},
      {R"({"id":"p","name":"P"})", "нет обязательного поля «schemaVersion»"},
      {R"({"schemaVersion":1,"id":"p","name":"P","version":"1","minecraft":"1","loader":{"type":"vanilla"}})",
       "нет обязательного поля «manifestUrl»"},
      // A key given twice, at every level.
      {with(R"("id":"q")"), "поле «id» указано дважды"},
      {with(R"("server":{"name":"A","host":"h","host":"i"})"), "поле «host» указано дважды"},
      {R"({"loader":{"type":"forge","type":"fabric","version":"1"}})", "поле «type» указано дважды"},
      {with(R"("unknown":{"deep":[{"k":1,"k":1}]})"), "поле «k» указано дважды"},
      {with(R"("server":{"name":"A","host":"h","port":70000})"),
       "поле «server.port»: целое число «70000» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {with(R"("server":{"name":"A","host":"h","port":-1})"),
       "поле «server.port»: целое число «-1» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {R"(null)", "ожидается объект (описание сборки), а не null"},
      {R"("pack")", "ожидается объект (описание сборки), а не строка «pack»"},
  };
  for (const auto& c : cases) {
    auto info = json::read_text<PackInfoJson>(c.text);
    // Each failure is streamed together with its input text, so a failing case names itself.
    ASSERT_FALSE(info) << c.text;
    EXPECT_EQ(info.error().text(), c.error) << c.text;
  }
}

// Anything after the single top-level value fails the whole read, even a lone comma. These are
// parse-level errors whose text begins with «строка » rather than with a field name.
TEST(PackInfoJson, TrailingTextFailsTheWholeText) {
  for (std::string tail : {" {}", " x", "\n[1]", ","}) {
    auto info = json::read_text<PackInfoJson>(std::string(kMinimal) + tail);
    ASSERT_FALSE(info) << tail;
    EXPECT_TRUE(info.error().text().starts_with("строка ")) << info.error().text();
  }
  // Whitespace before and after the value, including CR, LF and tab, is allowed.
  EXPECT_TRUE(json::read_text<PackInfoJson>(std::string(" \n") + kMinimal + "\r\n\t "));
}

TEST(PackInfoJson, OptionalsAcceptNullAndExtraKeysAreIgnored) {
  // null reads as absent for cover, minMemoryMb and server. Unknown keys are skipped whatever they
  // hold, and a recommendedMemoryMb of 0 stays 0 rather than falling back to 8192.
  auto info = json::read_text<PackInfoJson>(
      with(R"("cover":null,"minMemoryMb":null,"server":null,"other":[1,{"a":null}],"recommendedMemoryMb":0)"));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(info->cover);
  EXPECT_FALSE(info->min_memory_mb);
  EXPECT_FALSE(info->server);
  EXPECT_EQ(info->recommended_memory_mb, 0u);
}

// Loader is read either from an object whose type key may sit anywhere or from an array whose
// first item is the type. Extra keys are dropped, vanilla also drops a version, and the writer
// puts type first. The type is matched case-sensitively against the four names. The array form may
// hold no more items than the variant has fields: 1 for vanilla, 2 for the others.
TEST(Loader, TaggedForm) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: reading fails with `error`
    const char* error;
  };
  const Case cases[] = {
      {R"({"type":"vanilla"})", R"({"type":"vanilla"})", nullptr},
      {R"({"version":"1.2","type":"vanilla","x":1})", R"({"type":"vanilla"})", nullptr},
      {R"({"version":"0.15.11","type":"fabric"})", R"({"type":"fabric","version":"0.15.11"})", nullptr},
      {R"({"type":"forge","version":"47.2.0","extra":true})", R"({"type":"forge","version":"47.2.0"})", nullptr},
      {R"({"type":"neoforge","version":"21.1.1"})", R"({"type":"neoforge","version":"21.1.1"})", nullptr},
      {R"(["fabric","0.16"])", R"({"type":"fabric","version":"0.16"})", nullptr},
      {R"({"type":"forge"})", nullptr, "нет обязательного поля «version»"},
      {R"({"version":"1"})", nullptr, "нет обязательного поля «type»"},
      {R"({"type":"Forge","version":"1"})", nullptr,
       "поле «type»: неизвестное значение «Forge», допустимы: «vanilla», «fabric», «forge», «neoforge»"},
      {R"({"type":"quilt","version":"1"})", nullptr,
       "поле «type»: неизвестное значение «quilt», допустимы: «vanilla», «fabric», «forge», «neoforge»"},
      {R"({"type":1})", nullptr, "поле «type»: ожидается строка, а не целое число «1»"},
      {R"({"type":"fabric","version":15})", nullptr, "поле «version»: ожидается строка, а не целое число «15»"},
      {R"(null)", nullptr, "ожидается объект (описание загрузчика), а не null"},
      {R"("forge")", nullptr, "ожидается объект (описание загрузчика), а не строка «forge»"},
      {R"(["forge"])", nullptr, "нет обязательного поля «version»"},
      {R"(["vanilla","1"])", nullptr, "значений в массиве (загрузчик Vanilla): 2, а допустимо не больше 1"},
  };
  for (const auto& c : cases) {
    auto loader = json::read_text<Loader>(c.text);
    if (c.written) {
      ASSERT_TRUE(loader) << c.text << ": " << loader.error().text();
      EXPECT_EQ(to_json(*loader).dump(), c.written);
    } else {
      ASSERT_FALSE(loader) << c.text;
      EXPECT_EQ(loader.error().text(), c.error);
    }
  }
  // Inside a pack, the same loader failure is prefixed with the member name «loader».
  auto in_pack = json::read_text<PackInfoJson>(
      R"({"schemaVersion":1,"id":"p","name":"P","version":"1","minecraft":"1","loader":null,"manifestUrl":"u"})");
  ASSERT_FALSE(in_pack);
  EXPECT_EQ(in_pack.error().text(), "поле «loader»: ожидается объект (описание загрузчика), а не null");
}

// A failure names a record by what it is to the player, and a number's range without its
// width; the type's name goes to the log alone, once, with the failure where it was found.
TEST(PackRecords, ThePlayerReadsWhatARecordIsAndTheLogItsTypeName) {
  struct Case {
    // Each case holds a thunk, so reads of different record types fit in one array and run only
    // after the loop has installed the log hook.
    std::function<json::ReadResult<bool>()> read;
    std::string text;
    std::string logged;
  };
  // Adapts a reader that returns any ReadResult to ReadResult<bool>, keeping only the error.
  const auto failing = [](auto reader) {
    return [reader]() -> json::ReadResult<bool> {
      auto r = reader();
      if (!r) return std::unexpected(r.error());
      return true;
    };
  };
  // text is captured by copy because the thunk runs later, after this lambda's argument is gone.
  const auto info = [&](std::string text) { return failing([text] { return json::read_text<PackInfoJson>(text); }); };
  const auto loader = [&](std::string text) { return failing([text] { return json::read_text<Loader>(text); }); };
  // A pack description cut off right after "loader":, so each case appends the loader value and
  // the closing brace.
  const std::string no_loader = R"({"schemaVersion":1,"id":"p","name":"P","version":"1","minecraft":"1",)"
                                R"("manifestUrl":"https://github.com/o/p/m.json","loader":)";
  // logged is the log line after its fixed prefix: the innermost type where the failure was found,
  // such as (u32), then the message without a field path. text is the player's message, which has
  // the path (server.port, modpacks[0].loader, news[0]) but no type name.
  const Case cases[] = {
      {info("null"), "ожидается объект (описание сборки), а не null",
       "(struct PackInfoJson): ожидается объект (описание сборки), а не null"},
      {info(with(R"("server":5)")), "поле «server»: ожидается объект (адрес сервера), а не целое число «5»",
       "(struct ServerRef): ожидается объект (адрес сервера), а не целое число «5»"},
      {info(no_loader + R"("forge"})"), "поле «loader»: ожидается объект (описание загрузчика), а не строка «forge»",
       "(internally tagged enum Loader): ожидается объект (описание загрузчика), а не строка «forge»"},
      {loader(R"(["vanilla","1.20.1"])"), "значений в массиве (загрузчик Vanilla): 2, а допустимо не больше 1",
       "(unit variant Loader::Vanilla): значений в массиве (загрузчик Vanilla): 2, а допустимо не больше 1"},
      {loader(R"(["fabric","0.16",1])"), "значений в массиве (загрузчик Fabric): 3, а допустимо не больше 2",
       "(struct variant Loader::Fabric): значений в массиве (загрузчик Fabric): 3, а допустимо не больше 2"},
      {loader(R"(["forge","47.2.0",1])"), "значений в массиве (загрузчик Forge): 3, а допустимо не больше 2",
       "(struct variant Loader::Forge): значений в массиве (загрузчик Forge): 3, а допустимо не больше 2"},
      {loader(R"(["neoforge","21.1.1",1])"), "значений в массиве (загрузчик NeoForge): 3, а допустимо не больше 2",
       "(struct variant Loader::Neoforge): значений в массиве (загрузчик NeoForge): 3, а допустимо не больше 2"},
      {failing([] { return json::read_text<PackSourceRef>("true"); }),
       "ожидается объект (источник сборки), а не логическое значение «true»",
       "(struct PackSourceRef): ожидается объект (источник сборки), а не логическое значение «true»"},
      {failing([] {
         return parse_legacy_index(R"({"modpacks":[{"id":"p","name":"P","version":"1",)"
                                   R"("minecraftVersion":"1","loader":null,"manifestUrl":"u"}]})");
       }),
       "поле «modpacks[0].loader»: ожидается объект (описание загрузчика), а не null",
       "(internally tagged enum Loader): ожидается объект (описание загрузчика), а не null"},
      {failing([] { return parse_legacy_index(R"({"modpacks":[],"news":["n"]})"); }),
       "элемент «news[0]»: ожидается объект (новость в индексе), а не строка «n»",
       "(struct LegacyNewsItem): ожидается объект (новость в индексе), а не строка «n»"},
      {info(with(R"("recommendedMemoryMb":-1)")),
       "поле «recommendedMemoryMb»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое "
       "число",
       "(u32): целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое число"},
      {info(with(R"("server":{"name":"A","host":"h","port":"25565"})")),
       "поле «server.port»: ожидается целое число от 0 до 65535, а не строка «25565»",
       "(u16): ожидается целое число от 0 до 65535, а не строка «25565»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    std::vector<std::string> log;
    // The hook appends to a vector that is local to this iteration and captured by reference.
    json::set_record_report([&](const std::string& line) { log.push_back(line); });
    auto r = c.read();
    ASSERT_FALSE(r);
    const std::string text = r.error().text();
    // A second call to text() must give the same string. Together with the one-line log check
    // below, this shows that asking for the text does not log again.
    EXPECT_EQ(r.error().text(), text);
    // Cleared before log leaves scope, so no later read can write into a destroyed vector.
    json::set_record_report(nullptr);
    EXPECT_EQ(text, c.text);
    for (std::string_view type_word : {"struct", "enum", "variant", "Loader::", "u32", "u16"})
      EXPECT_EQ(text.find(type_word), std::string::npos) << text;
    EXPECT_EQ(log, std::vector<std::string>{"Ошибка чтения JSON " + c.logged});
  }
}

// Unlike PackInfoJson, ServerRef omits port when it has none. Port 0 is still written, an explicit
// null reads as none, unknown keys are dropped and name is required.
TEST(ServerRef, PortIsOmittedWhenNone) {
  auto a = json::read_text<ServerRef>(R"({"name":"A","host":"h","extra":1})");
  ASSERT_TRUE(a);
  EXPECT_EQ(to_json(*a).dump(), R"({"name":"A","host":"h"})");
  auto b = json::read_text<ServerRef>(R"({"port":null,"host":"h","name":"A"})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->port);
  auto c = json::read_text<ServerRef>(R"({"name":"A","host":"h","port":0})");
  ASSERT_TRUE(c);
  EXPECT_EQ(to_json(*c).dump(), R"({"name":"A","host":"h","port":0})");
  EXPECT_EQ(to_json(std::optional<ServerRef>{}).dump(), "null");
  auto missing = json::read_text<ServerRef>(R"({"host":"h"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "нет обязательного поля «name»");
}

// packId and newsPath are written as null when absent. official must be a JSON boolean: the string
// "true" is refused, and leaving it out is a missing-field error.
TEST(PackSourceRef, OptionalIdsAreWrittenAsNull) {
  auto s = json::read_text<PackSourceRef>(
      R"({"repo":"o/p","branch":"main","path":"ForLauncher/pack.json","official":true})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(to_json(*s).dump(), R"({"repo":"o/p","branch":"main","path":"ForLauncher/pack.json","official":true,)"
                                R"("packId":null,"newsPath":null})");
  auto wrong = json::read_text<PackSourceRef>(R"({"repo":"o/p","branch":"main","path":"p","official":"true"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(),
            "поле «official»: ожидается логическое значение («true» или «false»), а не строка «true»");
  auto missing = json::read_text<PackSourceRef>(R"({"repo":"o/p","branch":"main","path":"p"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "нет обязательного поля «official»");
}

}  // namespace
}  // namespace vexa::catalog
