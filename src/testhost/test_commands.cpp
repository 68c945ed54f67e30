#include "testhost/test_commands.h"

#include <memory>

#include "launcher_service/orchestrator.h"
#include "launcher_service/pack_state.h"
#include "server_ping/ping.h"
#include "testhost/routed_resolver.h"

namespace vexa::testhost {

namespace {

// What the launch would start from: the pack made ready for "play", its state not
// published (the launch publishes "launching" next).
ResultDto prepare_play(const LauncherService& service, const std::string& key) {
  auto guard = begin_operation(service, key);
  if (!guard) return ResultDto::failure(guard.error());
  auto ready = ensure_pack_ready(service, key, "play", {}, guard->token(), false);
  if (!ready) return ResultDto::failure(ready.error());
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["view"] = catalog::serialize_pack_view(ready->view);
  j["versionId"] = ready->runtime.version_id;
  j["javaPath"] = ready->runtime.java.path;
  j["manifestVersion"] = ready->manifest.version;
  return ResultDto::success(std::move(j));
}

}  // namespace

void register_test_commands(Dispatcher& dispatcher, const std::vector<std::string>& connect_to) {
  dispatcher.add("__test_prepare_play", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return prepare_play(c.state().service, *key);
  });
  // Status pings follow the host's --connect-to routes like its HTTP requests do, so a
  // test's status server stands in for a community server and nothing leaves the machine.
  auto resolver = std::make_shared<const RoutedResolver>(connect_to);
  dispatcher.replace("server_ping", [resolver](const CommandCall& c) -> Reply {
    auto host = c.required<std::string>("host");
    if (!host) return host.error();
    auto port = c.optional<std::uint16_t>("port");
    if (!port) return port.error();
    return c.guarded([&] {
      return ResultDto::success(
          server_ping::to_json(server_ping::server_ping(*host, *port, server_ping::PingOptions{.resolver = resolver})));
    });
  });
}

}  // namespace vexa::testhost
