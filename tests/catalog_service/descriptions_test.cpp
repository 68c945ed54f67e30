/*
 * Exercises the pack-description layer: the checks `validate_pack_info` makes and the error each
 * refusal carries, the fallback list of conventional description paths, and the conversion of a
 * legacy index's "modpacks" items into `PackInfoJson` values. Each table case starts from one
 * valid description and changes a single thing, so a failure points at one rule. Legacy items are
 * written as JSON text, read with `parse_legacy_index`, then converted with
 * `convert_legacy_index`, and reading and converting fail separately with different errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_server.h"

namespace vexa::catalog {
namespace {

// The baseline for every `ValidatePackInfo` case; its id mixes a dot, a hyphen and an underscore,
// so all three must pass the id rule.
PackInfoJson valid_info() { return test::pack_info("pack-1.x_y"); }

// The cases also pin which check runs first: the schema-2 case breaks the id as well, yet the
// version error is expected, so the version is checked before the id.
TEST(ValidatePackInfo, ChecksInOrder) {
  struct Case {
    const char* what;
    // Applies one edit to a fresh copy of the baseline; these lambdas capture nothing, so they
    // convert to this function pointer.
    void (*change)(PackInfoJson&);
    const char* title;  // nullptr: valid
    // A null message means only the title is compared, as for the "cover .." and "news absolute"
    // refusals.
    const char* message;
  };
  const Case cases[] = {
      {"valid", [](PackInfoJson&) {}, nullptr, nullptr},
      {"schema 2",
       [](PackInfoJson& i) {
         // The bad id is set on purpose; only the version error may be reported.
         i.schema_version = 2;
         i.id = "BAD";
       },
       "Неподдерживаемая версия описания сборки", "schemaVersion=2"},
      {"capital id", [](PackInfoJson& i) { i.id = "Pack"; }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"65-char id", [](PackInfoJson& i) { i.id = std::string(65, 'a'); }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"64-char id", [](PackInfoJson& i) { i.id = std::string(64, 'a'); }, nullptr, nullptr},
      {"id starts with dot", [](PackInfoJson& i) { i.id = ".a"; }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"id with newline", [](PackInfoJson& i) { i.id = "a\n"; }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"empty name", [](PackInfoJson& i) { i.name = ""; }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"empty version", [](PackInfoJson& i) { i.version = ""; }, "Некорректное описание сборки",
       "Проверьте поля id, name и version в pack.json."},
      {"manifest elsewhere", [](PackInfoJson& i) { i.manifest_url = "https://example.com/m.json"; },
       "Запрещённый адрес манифеста", "manifestUrl https://example.com/m.json должен вести на разрешённый HTTPS-хост."},
      {"manifest over http", [](PackInfoJson& i) { i.manifest_url = "http://github.com/m.json"; },
       "Запрещённый адрес манифеста", "manifestUrl http://github.com/m.json должен вести на разрешённый HTTPS-хост."},
      {"cover HTTPS upper", [](PackInfoJson& i) { i.cover = "HTTPS://RAW.GITHUBUSERCONTENT.COM/o/p/main/c.png"; },
       nullptr, nullptr},
      {"cover elsewhere", [](PackInfoJson& i) { i.cover = "https://example.com/c.png"; }, "Запрещённый адрес обложки",
       "https://example.com/c.png"},
      {"cover httpx", [](PackInfoJson& i) { i.cover = "httpx"; }, "Запрещённый адрес обложки", "httpx"},
      {"cover path", [](PackInfoJson& i) { i.cover = "ForLauncher/cover.png"; }, nullptr, nullptr},
      {"cover ..", [](PackInfoJson& i) { i.cover = "../cover.png"; }, "Некорректный путь обложки", nullptr},
      {"news absolute", [](PackInfoJson& i) { i.news = "/news.json"; }, "Некорректный путь новостей", nullptr},
      {"news empty", [](PackInfoJson& i) { i.news = ""; }, "Некорректный путь новостей", "пустой путь"},
  };
  for (const auto& c : cases) {
    // A fresh baseline per case keeps one case's edit from carrying into the next.
    PackInfoJson info = valid_info();
    c.change(info);
    auto r = validate_pack_info(info);
    if (!c.title) {
      // gtest evaluates the streamed text only when the expectation fails, so `r.error()` is read
      // only when `r` holds an error.
      EXPECT_TRUE(r) << c.what << ": " << r.error().text();
      continue;
    }
    // ASSERT ends the whole test on failure, which keeps the `error()` reads below from running on
    // a success value.
    ASSERT_FALSE(r) << c.what;
    // Every refusal uses `manifest_invalid`, the cover and news path refusals included.
    EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid) << c.what;
    EXPECT_EQ(r.error().title, c.title) << c.what;
    if (c.message) {
      EXPECT_EQ(r.error().message, c.message) << c.what;
    }
    EXPECT_FALSE(r.error().hint);
  }
}

// Only the two exact conventional paths get fallbacks: each lists itself, then the other, then the
// root "launcher-index.json". Any other path comes back alone, and the lower-case "forlauncher"
// case shows that the match is case-sensitive.
TEST(DescriptionCandidates, ConventionalPathsFallBack) {
  EXPECT_EQ(description_candidates("ForLauncher/pack.json"),
            (std::vector<std::string>{"ForLauncher/pack.json", "launcher/pack.json", "launcher-index.json"}));
  EXPECT_EQ(description_candidates("launcher/pack.json"),
            (std::vector<std::string>{"launcher/pack.json", "ForLauncher/pack.json", "launcher-index.json"}));
  EXPECT_EQ(description_candidates("packs/main/pack.json"), (std::vector<std::string>{"packs/main/pack.json"}));
  EXPECT_EQ(description_candidates("forlauncher/pack.json"), (std::vector<std::string>{"forlauncher/pack.json"}));
}

// Builds one legacy item with every field the reader requires; `extra` is spliced after
// manifestUrl with a leading comma only when it is non-empty, so the object stays well-formed
// either way.
std::string legacy_item(const std::string& extra, const std::string& name = "Pack") {
  return R"({"id":"p","name":")" + name +
         R"(","version":"1","minecraftVersion":"1.20.1","loader":{"type":"fabric","version":"0.15"},)"
         R"("manifestUrl":"https://github.com/o/p/m.json")" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Wraps one item in a "modpacks" array, reads it and converts it; a read failure is turned into an
// `unknown` error so callers still receive a failed `Result` instead of a crash.
Result<PackInfoJson> convert_one(const std::string& extra, const std::string& name = "Pack") {
  auto index = parse_legacy_index(R"({"modpacks":[)" + legacy_item(extra, name) + "]}");
  if (!index) return fail(ErrorCode::unknown, "parse", index.error().text());
  auto infos = convert_legacy_index(std::move(*index));
  if (!infos) return std::unexpected(infos.error());
  // EXPECT and not ASSERT, because ASSERT macros can only be used in functions returning void.
  EXPECT_EQ(infos->size(), 1u);
  return infos->at(0);
}

// backgroundUrl becomes the cover, description becomes the summary, news defaults to
// "launcher-index.json", and an item with id "p" and no serverAddress gets no server.
TEST(LegacyIndex, ItemsBecomeDescriptions) {
  auto info =
      convert_one(R"("backgroundUrl":"cover.png","description":"d","recommendedMemoryMb":6144,"minMemoryMb":2048)");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->schema_version, 1u);
  EXPECT_EQ(info->minecraft, "1.20.1");
  EXPECT_EQ(info->loader, Loader::of(LoaderKind::fabric, "0.15"));
  EXPECT_EQ(info->summary, "d");
  EXPECT_EQ(info->cover, "cover.png");
  EXPECT_EQ(info->recommended_memory_mb, 6144u);
  EXPECT_EQ(info->min_memory_mb, 2048u);
  EXPECT_EQ(info->news, "launcher-index.json");
  EXPECT_FALSE(info->server);
}

// The summary limit counts characters, not bytes: 160 'x' stay whole, while 200 'ж' (400 bytes in
// UTF-8) become 157 characters plus "...", 160 in all. An explicit empty summary wins over a
// description, and a null summary reads as empty.
TEST(LegacyIndex, SummaryFromDescription) {
  const std::string d160(160, 'x');
  std::string d200;
  for (int i = 0; i < 200; ++i) d200 += "ж";
  EXPECT_EQ(convert_one(R"("description":")" + d160 + "\"")->summary, d160);
  auto cut = convert_one(R"("description":")" + d200 + "\"");
  std::string expected;
  for (int i = 0; i < 157; ++i) expected += "ж";
  EXPECT_EQ(cut->summary, expected + "...");
  EXPECT_EQ(convert_one(R"("description":")" + d200 + R"(","summary":"")")->summary, "");
  EXPECT_EQ(convert_one(R"("summary":null)")->summary, "");
}

TEST(LegacyIndex, ServerAddress) {
  struct Case {
    std::string address;
    std::optional<ServerRef> server;
  };
  // The 100-character pack name is expected back cut to 80 characters in every `ServerRef`.
  const std::string name(100, 'N');
  const std::string short_name(80, 'N');
  // Accepted addresses keep a port from 1 to 65535 or none at all, lose surrounding spaces and a
  // trailing dot, and keep their letter case. Port 0, port 65536, an empty host, an underscore, a
  // host outside vexacraft.example and a 261-character host are all refused.
  const Case cases[] = {
      {"play.vexacraft.example:25566", ServerRef{short_name, "play.vexacraft.example", 25566}},
      {" Play.VexaCraft.example. ", ServerRef{short_name, "Play.VexaCraft.example", std::nullopt}},
      {"play.vexacraft.example:0", std::nullopt},
      {"play.vexacraft.example:65536", std::nullopt},
      {":25565", std::nullopt},
      {"play_1.vexacraft.example", std::nullopt},
      {"mc.example.com:25565", std::nullopt},
      {"", std::nullopt},
      {std::string(261 - 18, 'a') + ".vexacraft.example", std::nullopt},
  };
  // A refused address only drops the server; every case still converts, as the ASSERT checks.
  for (const auto& c : cases) {
    auto info = convert_one(R"("serverAddress":")" + c.address + "\"", name);
    ASSERT_TRUE(info) << c.address << ": " << info.error().text();
    EXPECT_EQ(info->server, c.server) << c.address;
  }
  // Without a usable address the preset of the pack id applies.
  auto index = parse_legacy_index(
      R"({"modpacks":[{"id":"survival","name":"T","version":"1","minecraftVersion":"1.20.1","loader":{"type":"vanilla"},)"
      R"("manifestUrl":"https://github.com/m","serverAddress":"play.vexacraft.example:0"}]})");
  ASSERT_TRUE(index);
  auto infos = convert_legacy_index(std::move(*index));
  ASSERT_TRUE(infos) << infos.error().text();
  // With an unusable address, the id "survival" falls back to its preset, and the next line checks
  // that this preset is not empty.
  EXPECT_EQ(infos->at(0).server, server_preset_for_pack("survival"));
  EXPECT_TRUE(infos->at(0).server);
}

TEST(LegacyIndex, OneBadPackFailsTheIndex) {
  std::string bad = legacy_item("");
  // Swaps the first quoted "p", which is the id value, for the capitalised "Bad" that the id rule
  // refuses.
  bad.replace(bad.find(R"("p")"), 3, R"("Bad")");
  auto index = parse_legacy_index(R"({"news":[{"id":"n","date":"d","title":"t","content":null}],"modpacks":[)" +
                                  legacy_item("") + "," + bad + "]}");
  // Reading accepts the bad item and keeps the news, so the refusal below comes only from
  // conversion, and one bad pack fails the whole list.
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(index->news.size(), 1u);
  auto infos = convert_legacy_index(std::move(*index));
  ASSERT_FALSE(infos);
  EXPECT_EQ(infos.error().title, "Некорректное описание сборки");
}

// Reader refusals name the field by its path, such as «modpacks[0].name», and cover duplicated
// keys, null where an array is required, and wrong element types.
TEST(LegacyIndex, ReaderRefusals) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"news":[]})", "нет обязательного поля «modpacks»"},
      {R"({"modpacks":[{"id":"p"}]})", "нет обязательного поля «modpacks[0].name»"},
      {R"({"modpacks":[],"news":[{"id":"n","title":"t"}]})", "нет обязательного поля «news[0].date»"},
      {R"({"modpacks":[],"modpacks":[]})", "поле «modpacks» указано дважды"},
      {R"({"modpacks":null})", "поле «modpacks»: ожидается массив, а не null"},
      {R"(5)", "ожидается объект (индекс сборок), а не целое число «5»"},
      {R"({"modpacks":[7]})", "элемент «modpacks[0]»: ожидается объект (сборка в индексе), а не целое число «7»"},
      {R"({"modpacks":[],"news":[null]})", "элемент «news[0]»: ожидается объект (новость в индексе), а не null"},
  };
  for (const auto& [text, error] : cases) {
    auto index = parse_legacy_index(text);
    ASSERT_FALSE(index) << text;
    EXPECT_EQ(index.error().text(), error);
  }
}

}  // namespace
}  // namespace vexa::catalog
