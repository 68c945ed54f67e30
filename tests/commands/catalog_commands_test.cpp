// catalog_load in-process: the running marks belong to the answer only.
#include <gtest/gtest.h>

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

const std::string kRaw = "https://raw.githubusercontent.com/";

class CatalogLoadCommand : public ::testing::Test {
 protected:
  CatalogLoadCommand() {
    SetupOptions options;
    options.data_dir = temp / "VexaLauncher";
    options.start_tasks = false;
    options.network = net.overrides();
    dispatcher.emplace(executor, app, setup_app(app, executor, options));
    commands::register_all_commands(*dispatcher);
  }
  ~CatalogLoadCommand() override { executor.wait_idle(); }

  const LauncherService& service() const { return dispatcher->state().service; }

  test::FakeNetwork net;
  test::TempDir temp;
  TaskExecutor executor;
  testing::FakeApp app;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(CatalogLoadCommand, MarksRunningPacksInTheAnswerOnly) {
  net.serve(kRaw + "Drevik23/Vexa_Launcher/main/catalog/catalog.json", R"({"schemaVersion":1,"packs":[]})");
  net.serve(kRaw + "Drevik23/vexa_tfg/main/ForLauncher/pack.json",
            catalog::test::pack_json(catalog::test::pack_info("vexa_survival")));
  const std::string key = "Drevik23_vexa_tfg__vexa_survival";

  net.forget_requests();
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
  EXPECT_EQ(service().catalog->lock()->index.at(key).view.status, catalog::PackStatus::not_installed);

  service().running_games->remove(key);
  auto again = nlohmann::json::parse(call(*dispatcher, "catalog_load").text);
  EXPECT_EQ(again["value"]["packs"][0]["status"], "not-installed");
}

}  // namespace
}  // namespace vexa
