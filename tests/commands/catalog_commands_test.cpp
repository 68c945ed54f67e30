// catalog_load in-process: the running marks belong to the answer only.
#include <gtest/gtest.h>

#include <functional>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/catalog_state.h"
#include "commands/commands.h"
#include "commands/fake_app.h"
#include "lib/setup.h"
#include "service_state/running_games.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using testing::call;

// Prefix of every served address; each test appends a repository path and a file name, and the
// fake network answers only those exact strings.
const std::string kRaw = "https://raw.githubusercontent.com/";

// Builds the app with background tasks off and all network traffic routed through net, so
// catalog_load fetches only what a test has served. net and temp are declared first, so they are
// destroyed last, after the dispatcher and executor that use them.
class CatalogLoadCommand : public ::testing::Test {
 protected:
  CatalogLoadCommand() {
    SetupOptions options;
    options.data_dir = temp / "VexaLauncher";
    options.start_tasks = false;
    options.network = net.overrides();
    // dispatcher is an optional so it can be built only after setup_app has produced the state
    // from these options; the commands must then be registered, or every name would be rejected.
    dispatcher.emplace(executor, app, setup_app(app, executor, options));
    commands::register_all_commands(*dispatcher);
  }
  // Waits for tasks the commands spawned to finish before the members they use are destroyed.
  ~CatalogLoadCommand() override { executor.wait_idle(); }

  // Read-only view of the dispatcher's service state, used to plant running marks and to inspect
  // the stored catalogue entry.
  const LauncherService& service() const { return dispatcher->state().service; }

  test::FakeNetwork net;
  test::TempDir temp;
  TaskExecutor executor;
  testing::FakeApp app;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(CatalogLoadCommand, MarksRunningPacksInTheAnswerOnly) {
  // catalog.json lists no packs, yet the answer below holds one; it comes from the pack.json
  // served on the next line.
  net.serve(kRaw + "Drevik23/Vexa_Launcher/main/catalog/catalog.json", R"({"schemaVersion":1,"packs":[]})");
  net.serve(kRaw + "Drevik23/vexa_tfg/main/ForLauncher/pack.json",
            catalog::test::pack_json(catalog::test::pack_info("vexa_survival")));
  // The key joins the repository path parts with one underscore and adds the pack id after two;
  // running_games is keyed by this same string.
  const std::string key = "Drevik23_vexa_tfg__vexa_survival";

  // Clears the request log so the next check sees only what the refused call fetched.
  net.forget_requests();
  // The caller label "other" fails the guard; the empty request log that follows shows the refusal
  // came before any fetch.
  auto refused = nlohmann::json::parse(call(*dispatcher, "catalog_load", json::Value::object(), "other").text);
  EXPECT_EQ(refused["error"]["title"], "Неизвестный источник вызова");
  EXPECT_TRUE(net.requests().empty());

  service().running_games->add(key);
  auto reply = nlohmann::json::parse(call(*dispatcher, "catalog_load").text);
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  ASSERT_EQ(reply["value"]["packs"].size(), 1u);
  EXPECT_EQ(reply["value"]["packs"][0]["status"], "running");
  // The server preset of the pack id stands in when nothing else names a server.
  EXPECT_EQ(reply["value"]["packs"][0]["server"]["host"], "survival.vexacraft.example");
  // The stored index entry keeps not_installed, so the running status was applied only to the
  // reply's copy, never written back into the catalogue state.
  EXPECT_EQ(service().catalog->lock()->index.at(key).view.status, catalog::PackStatus::not_installed);

  // With the mark removed, the next load reports not-installed, so the status is worked out again
  // on each call rather than kept from the earlier answer.
  service().running_games->remove(key);
  auto again = nlohmann::json::parse(call(*dispatcher, "catalog_load").text);
  EXPECT_EQ(again["value"]["packs"][0]["status"], "not-installed");
}

// The catalogue's answer tells the page, for every official pack whose pack.json is
// broken, why (the member or the line and column), and the kind of the catalogue's own
// failure when its format is newer than this launcher's.
TEST_F(CatalogLoadCommand, TellsWhyEachBrokenDescriptionFailed) {
  const std::string catalog = kRaw + "Drevik23/Vexa_Launcher/main/catalog/catalog.json";
  // Builds a valid pack.json from pack_info(id), lets the case break one member, and serializes
  // it; ordered_json keeps the members in the order they were inserted.
  const auto with = [](const char* id, const std::function<void(nlohmann::ordered_json&)>& change) {
    auto j = catalog::to_json(catalog::test::pack_info(id));
    change(j);
    return j.dump();
  };
  struct Case {
    std::string repo;
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"o/no-manifest", with("a", [](auto& j) { j.erase("manifestUrl"); }), "нет обязательного поля «manifestUrl»"},
      {"o/loader", with("b", [](auto& j) { j["loader"] = 7; }),
       "поле «loader»: ожидается объект (описание загрузчика), а не целое число «7»"},
      {"o/port",
       with("c",
            [](auto& j) {
              j["server"] = {{"name", "S"}, {"host", "s.example"}, {"port", -1}};
            }),
       "поле «server.port»: целое число «-1» вне допустимого диапазона, ожидается целое число от 0 до 65535"},
      {"o/cyrillic", "{\"schemaVersion\":1,\"name\":\"Остров\",\n\"описание\":\"Небесный остров\",,}",
       "строка 2, столбец 30: неожиданный символ «,», ожидалось имя поля в кавычках"},
  };
  std::string listed;
  for (const auto& c : cases) {
    // Builds the catalogue's pack list by comma-joining one {"repo":...} entry per case; the
    // ternary puts a comma before every entry but the first.
    listed += (listed.empty() ? "" : ",") + std::string(R"({"repo":")") + c.repo + "\"}";
    net.serve(kRaw + c.repo + "/main/ForLauncher/pack.json", c.body);
  }
  net.serve(catalog, R"({"schemaVersion":1,"packs":[)" + listed + "]}");
  auto reply = nlohmann::json::parse(call(*dispatcher, "catalog_load").text);
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  // The official sources first; the saved repository of the default settings after them.
  const auto& sources = reply["value"]["sources"];
  // ASSERT_GE rather than EQ, because the saved repository from the default settings may follow
  // the four official sources.
  ASSERT_GE(sources.size(), std::size(cases));
  // The loop relies on the official sources coming first and in the catalogue's listed order, so
  // sources[i] lines up with cases[i].
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].repo);
    EXPECT_TRUE(sources[i]["official"].get<bool>());
    // Each reason is wrapped in a fixed sentence that names the full pack.json address and ends
    // with a period.
    EXPECT_EQ(sources[i]["error"]["message"], "Файл " + kRaw + cases[i].repo +
                                                  "/main/ForLauncher/pack.json не соответствует формату pack.json. "
                                                  "Причина: " +
                                                  cases[i].reason + ".");
  }

  // The same address now serves schemaVersion 3. The failure arrives inside value, through
  // catalogError and catalogErrorKind, rather than as the envelope's error.
  net.serve(catalog, R"({"schemaVersion":3,"packs":[]})");
  auto newer = nlohmann::json::parse(call(*dispatcher, "catalog_load").text);
  EXPECT_EQ(newer["value"]["catalogError"], "Неподдерживаемая версия catalog.json.");
  EXPECT_EQ(newer["value"]["catalogErrorKind"], "newer-format");
}

}  // namespace
}  // namespace vexa
