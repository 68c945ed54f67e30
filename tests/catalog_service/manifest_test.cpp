/*
 * Drives `parse_pack_manifest` with manifests built as ordered JSON and dumped to text, and checks
 * which ones pass and which error title and message each refusal carries. Helpers build a valid
 * forge manifest, file entries with a default URL source, and archive entries, each taking
 * overrides; `kRemove` deletes a default key from a file entry. `check` turns an `Expect` into
 * assertions. Later tests pin the order in which faults are reported, JSON-level reading errors,
 * the round trip through `to_json`, and `check_manifest_matches` against a pack description.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/manifest.h"

namespace vexa::catalog {
namespace {

using Json = nlohmann::ordered_json;

// A well-formed digest: 64 lower-case hex characters. Upper case, 63 or 65 characters, or a
// trailing newline are all refused.
const std::string kSha(64, 'a');

// A file of size 1 whose URL is built from its path on an allowed CDN host; entries in `extra`
// override these defaults, and a discarded value removes the key so the entry can use `source`
// instead.
Json file(const std::string& path, Json extra = Json::object()) {
  Json f = {{"path", path}, {"size", 1}, {"sha256", kSha}, {"url", "https://cdn.modrinth.com/f/" + path}};
  for (auto& [k, v] : extra.items()) {
    // The discarded sentinel cannot appear in parsed JSON, so it cannot clash with a real
    // override.
    if (v.is_discarded()) f.erase(k);
    else f[k] = v;
  }
  return f;
}

// Unlike `file`, this only sets keys and offers no removal.
Json archive(const std::string& id, Json extra = Json::object()) {
  Json a = {{"id", id}, {"url", "https://github.com/o/p/releases/download/1/a.zip"}, {"size", 10}, {"sha256", kSha}};
  for (auto& [k, v] : extra.items()) a[k] = v;
  return a;
}

// Files come last in key order. A null `archives` argument leaves the key out entirely, because an
// explicit null archives member is a reading error.
Json manifest(Json files, Json archives = nullptr) {
  Json m = {{"schemaVersion", 1},
            {"packId", "p"},
            {"version", "1.0"},
            {"minecraft", "1.20.1"},
            {"loader", {{"type", "forge"}, {"version", "47.2.0"}}}};
  if (!archives.is_null()) m["archives"] = archives;
  m["files"] = files;
  return m;
}

// The document with the patch's top-level members set (null included).
Json patched(Json doc, const Json& patch) {
  // Top-level keys only; a null value is written as null and not removed.
  for (auto& [k, v] : patch.items()) doc[k] = v;
  return doc;
}

// Marks a key for removal in file().
const Json kRemove = Json(Json::value_t::discarded);

struct Expect {
  const char* title;  // nullptr: valid
  std::string message;
};

// A null title means the text must parse. An empty message means only the title is compared.
void check(const Json& doc, const Expect& e, const std::string& what) {
  auto m = parse_pack_manifest(doc.dump());
  if (!e.title) {
    EXPECT_TRUE(m) << what << ": " << m.error().text();
    return;
  }
  ASSERT_FALSE(m) << what;
  EXPECT_EQ(m.error().code, ErrorCode::manifest_invalid) << what;
  EXPECT_EQ(m.error().title, e.title) << what;
  if (!e.message.empty()) {
    EXPECT_EQ(m.error().message, e.message) << what;
  }
  // No refusal in these tables carries a hint.
  EXPECT_FALSE(m.error().hint);
}

// File sizes run from 0 to exactly 4 GiB (4294967296), and one byte more is refused. Archive sizes
// stop at 2 GiB and may not be 0. Archive ids accept up to 128 ASCII characters without spaces or
// slashes, match case-sensitively, and may repeat.
TEST(PackManifest, Boundaries) {
  const Json zip = Json::array({archive("pack.zip")});
  // Replaces the default URL with an archive source, because a file may name only one of the two.
  const Json from_zip = {{"url", kRemove}, {"source", {{"archive", "pack.zip"}, {"entry", "mods/a.jar"}}}};
  const auto entry = [](const char* name) {
    return Json{{"url", kRemove}, {"source", {{"archive", "pack.zip"}, {"entry", name}}}};
  };
  struct Case {
    const char* what;
    Json doc;
    Expect expect;
  };
  const Case cases[] = {
      {"plain", manifest({file("mods/a.jar")}), {nullptr, ""}},
      {"file size 0", manifest({file("a", {{"size", 0}})}), {nullptr, ""}},
      {"file size 4 GiB", manifest({file("a", {{"size", 4294967296ull}})}), {nullptr, ""}},
      {"file size 4 GiB + 1",
       manifest({file("a", {{"size", 4294967297ull}})}),
       {"Некорректные метаданные файла в манифесте", "Файл «a» имеет неверный размер или SHA-256."}},
      {"file digest upper case",
       manifest({file("a", {{"sha256", std::string(64, 'A')}})}),
       {"Некорректные метаданные файла в манифесте", ""}},
      {"file digest 63",
       manifest({file("a", {{"sha256", std::string(63, 'a')}})}),
       {"Некорректные метаданные файла в манифесте", ""}},
      {"file digest 65",
       manifest({file("a", {{"sha256", std::string(65, 'a')}})}),
       {"Некорректные метаданные файла в манифесте", ""}},
      {"file digest with newline",
       manifest({file("a", {{"sha256", std::string(63, 'a') + "\n"}})}),
       {"Некорректные метаданные файла в манифесте", ""}},
      {"archive size 2 GiB",
       manifest({file("a", from_zip)}, {archive("pack.zip", {{"size", 2147483648ull}})}),
       {nullptr, ""}},
      {"archive size 2 GiB + 1",
       manifest({file("a", from_zip)}, {archive("pack.zip", {{"size", 2147483649ull}})}),
       {"Некорректная запись архива в манифесте", "Архив «pack.zip» не прошёл проверку."}},
      {"archive size 0",
       manifest(Json::array(), {archive("z", {{"size", 0}})}),
       {"Некорректная запись архива в манифесте", ""}},
      {"archive digest upper",
       manifest(Json::array(), {archive("z", {{"sha256", std::string(64, 'F')}})}),
       {"Некорректная запись архива в манифесте", ""}},
      {"archive url elsewhere",
       manifest(Json::array(), {archive("z", {{"url", "https://example.com/z.zip"}})}),
       {"Некорректная запись архива в манифесте", "Архив «z» не прошёл проверку."}},
      {"archive id 128", manifest(Json::array(), {archive(std::string(128, 'i'))}), {nullptr, ""}},
      {"archive id 129",
       manifest(Json::array(), {archive(std::string(129, 'i'))}),
       {"Некорректная запись архива в манифесте", ""}},
      {"archive id space", manifest(Json::array(), {archive("a b")}), {"Некорректная запись архива в манифесте", ""}},
      {"archive id slash", manifest(Json::array(), {archive("a/b")}), {"Некорректная запись архива в манифесте", ""}},
      {"archive id non-ASCII",
       manifest(Json::array(), {archive("архив")}),
       {"Некорректная запись архива в манифесте", ""}},
      {"archive id empty",
       manifest(Json::array(), {archive("")}),
       {"Некорректная запись архива в манифесте", "Архив «» не прошёл проверку."}},
      {"same archive id twice",
       manifest({file("a", from_zip)}, {archive("pack.zip"), archive("pack.zip")}),
       {nullptr, ""}},
      {"no archives, archive source",
       manifest({file("a", from_zip)}),
       {"Неизвестный архив в манифесте", "Файл «a» ссылается на неизвестный архив «pack.zip»."}},
      {"archive ids are exact",
       manifest({file("a", from_zip)}, {archive("Pack.zip")}),
       {"Неизвестный архив в манифесте", ""}},
      // An entry's faults name the entry and the archive, in Russian only.
      {"unsafe entry",
       manifest({file("a", entry("../x"))}, zip),
       {"Небезопасный путь в архиве",
        "Файл «a» берётся из «../x» в архиве «pack.zip»: переход по каталогам запрещён."}},
      {"entry with a back slash",
       manifest({file("a", entry("mods\\a.jar"))}, zip),
       {"Небезопасный путь в архиве",
        "Файл «a» берётся из «mods\\a.jar» в архиве «pack.zip»: обратные слеши запрещены."}},
      {"entry naming a folder",
       manifest({file("mods/a.jar", entry("mods/"))}, zip),
       {"Элемент архива — папка", "Файл «mods/a.jar» берётся из «mods/» в архиве «pack.zip», а это папка, а не файл."}},
      {"entry naming a nested folder",
       manifest({file("a", entry("config/sub//"))}, zip),
       {"Элемент архива — папка", "Файл «a» берётся из «config/sub//» в архиве «pack.zip», а это папка, а не файл."}},
      {"entry naming an unsafe folder",
       manifest({file("a", entry("../"))}, zip),
       {"Небезопасный путь в архиве", "Файл «a» берётся из «../» в архиве «pack.zip»: переход по каталогам запрещён."}},
      {"unsafe path", manifest({file("../evil")}), {"Небезопасный путь в манифесте", ""}},
      {"service folder", manifest({file(".vexalauncher/state.json")}), {"Небезопасный путь в манифесте", ""}},
      {"neither source nor url",
       manifest({file("a", {{"url", kRemove}})}),
       {"Некорректный источник файла", "Файл «a»: укажите ровно один source или url."}},
      {"both null",
       manifest({file("a", {{"url", nullptr}, {"source", nullptr}})}),
       {"Некорректный источник файла", ""}},
      {"both given",
       manifest({file("a", {{"source", {{"url", "https://github.com/x"}}}})}),
       {"Некорректный источник файла", ""}},
      {"url elsewhere",
       manifest({file("a", {{"url", "https://example.com/a"}})}),
       {"Запрещённый URL файла", "Файл «a»: https://example.com/a"}},
      {"url form wins over archive keys",
       manifest({file("a", {{"url", kRemove},
                            {"source", {{"url", "https://example.com/a"}, {"archive", "pack.zip"}, {"entry", "a"}}}})},
                zip),
       {"Запрещённый URL файла", "Файл «a»: https://example.com/a"}},
      {"duplicate",
       manifest({file("mods/a.jar"), file("mods/b.jar"), file("mods/a.jar")}),
       {"Дубликат пути в манифесте", "Дубликат пути «mods/a.jar»."}},
      {"NFC duplicate",
       manifest({file("caf\u00e9.txt"), file("cafe\u0301.txt")}),
       {"Дубликат пути в манифесте", "Дубликат пути «cafe\u0301.txt»."}},
      {"case differs", manifest({file("A.jar"), file("a.jar"), file("Config"), file("config/a.toml")}), {nullptr, ""}},
      {"file then folder",
       manifest({file("config"), file("config/a.toml")}),
       {"Конфликт пути и папки в манифесте", "Путь «config/a.toml» конфликтует с файлом-родителем."}},
      {"folder then file",
       manifest({file("config/sub/a.toml"), file("x"), file("config")}),
       {"Конфликт пути и папки в манифесте", "Путь «config/sub/a.toml» конфликтует с файлом-родителем."}},
      {"NFC folder conflict",
       manifest({file("cafe\u0301"), file("caf\u00e9/a")}),
       {"Конфликт пути и папки в манифесте", "Путь «caf\u00e9/a» конфликтует с файлом-родителем."}},
      {"first conflicting file in order",
       manifest({file("b/c/d"), file("a/b"), file("a"), file("b/c")}),
       {"Конфликт пути и папки в манифесте", "Путь «b/c/d» конфликтует с файлом-родителем."}},
      {"prefix that is no file", manifest({file("conf"), file("config/a")}), {nullptr, ""}},
      {"schema 2",
       patched(manifest({file("../bad")}), {{"schemaVersion", 2}}),
       {"Неподдерживаемая версия манифеста", "schemaVersion=2"}},
  };
  // Every case runs even after a failure, since `check` uses ASSERT only inside its own function.
  for (const auto& c : cases) check(c.doc, c.expect, c.what);
}

// Reporting order: archive faults before any file fault, file faults in file order, duplicates
// before parent conflicts, and metadata before the source.
TEST(PackManifest, FirstFaultInOrderWins) {
  // An archive fault is reported before any file fault, and files in order before conflicts.
  check(manifest({file("../a"), file("b")}, {archive("bad id")}), {"Некорректная запись архива в манифесте", ""},
        "archive first");
  // "a/b" already conflicts with the file "a", yet the later duplicate "a" is what gets reported.
  check(manifest({file("a"), file("a/b"), file("a")}), {"Дубликат пути в манифесте", ""}, "duplicate before conflict");
  check(manifest({file("a", {{"sha256", "x"}, {"url", kRemove}})}), {"Некорректные метаданные файла в манифесте", ""},
        "metadata before source");
}

// A large manifest is checked in parts at once; what is reported is still the first
// fault in the files' order, whichever part finds its fault first.
TEST(PackManifest, FirstFaultInOrderWinsInALargeManifest) {
  // 5000 distinct files "mods/<i>.jar", with chosen indexes replaced by faulty entries.
  const auto files_with = [](const std::vector<std::pair<std::size_t, Json>>& faults) {
    Json files = Json::array();
    for (std::size_t i = 0; i < 5000; ++i) files.push_back(file("mods/" + std::to_string(i) + ".jar"));
    for (const auto& [at, f] : faults) files[at] = f;
    return manifest(files);
  };
  // `duplicate` repeats the path at index 1, so placing it anywhere else makes a duplicate.
  const Json bad_path = file("../escape"), bad_sha = file("ok.jar", {{"sha256", "x"}}), duplicate = file("mods/1.jar");
  // The fault at 1500 is reported even though 4900's part may finish first.
  check(files_with({{4900, bad_path}, {1500, bad_sha}}), {"Некорректные метаданные файла в манифесте", ""},
        "the earlier part's fault");
  check(files_with({{1020, bad_path}, {1010, bad_sha}}), {"Некорректные метаданные файла в манифесте", ""},
        "two faults in one part");
  // A duplicate at 2000 wins over an unsafe path at 3000; the next check swaps the positions and
  // the result flips.
  check(files_with({{3000, bad_path}, {2000, duplicate}}), {"Дубликат пути в манифесте", ""},
        "a duplicate before a later part's fault");
  check(files_with({{2000, bad_path}, {3000, duplicate}}), {"Небезопасный путь в манифесте", ""},
        "a fault before a later duplicate");
  // With no faults, all 5000 parse and keep their order.
  auto m = parse_pack_manifest(files_with({}).dump());
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->files.size(), 5000u);
  EXPECT_EQ(m->files[4321].path, "mods/4321.jar");
}

// Every reading failure carries the title "Некорректный JSON манифеста"; the message names the
// field path or a one-based line and column.
TEST(PackManifest, JsonReadingFailures) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string base = manifest({file("a")}).dump();
  auto with = [&](const Json& patch) { return patched(manifest({file("a")}), patch).dump(); };
  const Case cases[] = {
      {with({{"schemaVersion", "1"}}), "поле «schemaVersion»: ожидается неотрицательное целое число, а не строка «1»"},
      {base + " x",
       "строка 1, столбец " + std::to_string(base.size() + 2) + ": недопустимый текст «x», ожидался конец текста"},
      {base.substr(0, base.size() - 1),
       "строка 1, столбец " + std::to_string(base.size()) + ": неожиданный конец текста, ожидалась запятая или «}»"},
      {R"({"schemaVersion":1,"schemaVersion":1})", "поле «schemaVersion» указано дважды"},
      {manifest({file("a", {{"mode", "Managed"}})}).dump(),
       "поле «files[0].mode»: неизвестное значение «Managed», допустимы: «managed», «initial»"},
      {manifest({file("a", {{"url", kRemove}, {"source", {{"archive", "z"}}}})}).dump(),
       "поле «files[0].source»: ожидается объект (источник файла) со строковым полем "
       "«url» или со строковыми полями «archive» и «entry»"},
      {manifest({file("a", {{"url", kRemove}, {"source", "https://github.com/x"}})}).dump(),
       "поле «files[0].source»: ожидается объект (источник файла) со строковым полем "
       "«url» или со строковыми полями «archive» и «entry»"},
      {manifest({file("a", {{"size", -1}})}).dump(),
       "поле «files[0].size»: целое число «-1» вне допустимого диапазона, ожидается неотрицательное целое "
       "число"},
      {manifest({file("a", {{"required", 1}})}).dump(),
       "поле «files[0].required»: ожидается логическое значение («true» или «false»), а не целое число «1»"},
      {with({{"archives", nullptr}}), "поле «archives»: ожидается массив, а не null"},
      {with({{"java", {{"major", 17.5}}}}),
       "поле «java.major»: ожидается неотрицательное целое число, а не дробное число «17.5»"},
      {with({{"files", nullptr}}), "поле «files»: ожидается массив, а не null"},
      {R"({"schemaVersion":1,"packId":"p","version":"1","minecraft":"1","loader":{"type":"vanilla"}})",
       "нет обязательного поля «files»"},
      {with({{"loader", {{"type", "forge"}}}}), "нет обязательного поля «loader.version»"},
  };
  for (const auto& c : cases) {
    auto m = parse_pack_manifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().title, "Некорректный JSON манифеста");
    if (!c.message.empty()) {
      EXPECT_EQ(m.error().message, c.message);
    }
  }
}

// Round trip: the unknown "extra" key is dropped, and the defaults mode "managed" and required
// true are written out. A top-level url turns into a source object, and the indented output parses
// back to an equal manifest.
TEST(PackManifest, ValidatedManifestWritesBackAndParsesAgain) {
  Json doc = manifest({file("mods/a.jar", {{"mode", "initial"}, {"required", false}, {"extra", 1}}),
                       file("b", {{"url", kRemove}, {"source", {{"archive", "z"}, {"entry", "x/b"}}}})},
                      {archive("z")});
  doc["java"] = {{"major", 17}};
  doc["createdAt"] = "2024-05-01T00:00:00Z";
  auto m = parse_pack_manifest(doc.dump());
  ASSERT_TRUE(m) << m.error().text();
  // The url form reads as a `UrlSource` inside the source variant.
  EXPECT_EQ(m->files[0].source, ManifestFileSource(UrlSource{"https://cdn.modrinth.com/f/mods/a.jar"}));
  EXPECT_EQ(m->files[0].mode, FileMode::initial);
  EXPECT_FALSE(m->files[0].required);
  EXPECT_EQ(m->java->major, 17u);
  const Json written = to_json(*m);
  EXPECT_EQ(
      written.dump(),
      R"({"schemaVersion":1,"packId":"p","version":"1.0","createdAt":"2024-05-01T00:00:00Z","minecraft":"1.20.1",)"
      R"("loader":{"type":"forge","version":"47.2.0"},"java":{"major":17},)"
      R"("archives":[{"id":"z","url":"https://github.com/o/p/releases/download/1/a.zip","size":10,"sha256":")" +
          kSha +
          R"("}],)"
          R"("files":[{"path":"mods/a.jar","size":1,"sha256":")" +
          kSha +
          R"(","mode":"initial","required":false,)"
          R"("source":{"url":"https://cdn.modrinth.com/f/mods/a.jar"}},)"
          R"({"path":"b","size":1,"sha256":")" +
          kSha + R"(","mode":"managed","required":true,"source":{"archive":"z","entry":"x/b"}}]})");
  auto again = parse_pack_manifest(written.dump(2));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *m);
}

// Each step asserts the fault that is reported first, then fixes only that one, so the order is
// pack id, then Minecraft version, then loader kind, then loader version.
TEST(ManifestMatch, MismatchOrder) {
  PackInfoJson info = test::pack_info("p");
  info.loader = Loader::of(LoaderKind::forge, "47.2.1");
  ManifestJson m;
  m.pack_id = "q";
  m.minecraft = "1.19.2";
  m.loader = Loader::of(LoaderKind::fabric, "0.15");

  struct Step {
    void (*fix)(ManifestJson&);
    const char* title;
    const char* message;
  };
  const Step steps[] = {
      {[](ManifestJson& x) { x.pack_id = "p"; }, "Несовпадение сборки и манифеста",
       "Манифест относится к сборке «q», а ожидалась «p»."},
      {[](ManifestJson& x) { x.minecraft = "1.20.1"; }, "Несовпадение параметров сборки",
       "Манифест описывает Minecraft 1.19.2, а в описании указано 1.20.1."},
      {[](ManifestJson& x) { x.loader = Loader::of(LoaderKind::forge, "47.2.0"); }, "Несовпадение параметров сборки",
       "Манифест описывает Minecraft 1.20.1, а в описании указано 1.20.1."},
      {[](ManifestJson& x) { x.loader.version = "47.2.1"; }, "Несовпадение версии загрузчика",
       "Версия модлоадера в манифесте отличается от описания сборки."},
  };
  for (const auto& s : steps) {
    auto r = check_manifest_matches(info, m);
    ASSERT_FALSE(r) << s.title;
    EXPECT_EQ(r.error().code, ErrorCode::pack_mismatch);
    EXPECT_EQ(r.error().title, s.title);
    EXPECT_EQ(r.error().message, s.message);
    EXPECT_FALSE(r.error().hint);
    s.fix(m);
  }
  EXPECT_TRUE(check_manifest_matches(info, m));
  // Two vanilla loaders match, whatever versions they hold.
  info.loader = Loader::vanilla();
  m.loader = Loader::vanilla();
  EXPECT_TRUE(check_manifest_matches(info, m));
}

}  // namespace
}  // namespace vexa::catalog
