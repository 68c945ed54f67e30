/*
 * Registers pinging a game server and loading the news.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "catalog_service/catalog_state.h"
#include "catalog_service/news.h"
#include "commands/commands.h"
#include "server_ping/ping.h"

namespace vexa::commands {

namespace {

ResultDto news_load(const LauncherService& service) {
  // Nothing can cancel a news load; the token only satisfies the fetches.
  const CancelToken never_cancelled = new_cancel_token();
  catalog::NewsResult result;
  {
    // The catalog stays locked only while load_news runs; the inner scope releases it before the
    // result is serialized.
    auto catalog = service.catalog->lock();
    result = catalog::load_news(*catalog, never_cancelled);
  }
  return ResultDto::success(catalog::to_json(result));
}

}  // namespace

void register_server_commands(Dispatcher& d) {
  d.add("server_ping", [](const CommandCall& c) -> Reply {
    auto host = c.required<std::string>("host");
    if (!host) return host.error();
    // An absent port is passed on as an empty optional, leaving the choice to server_ping.
    auto port = c.optional<std::uint16_t>("port");
    if (!port) return port.error();
    // The ping's result, whatever it holds, is answered as ok inside its own JSON.
    return c.guarded([&] { return ResultDto::success(server_ping::to_json(server_ping::server_ping(*host, *port))); });
  });
  d.add("news_load",
        [](const CommandCall& c) -> Reply { return c.guarded([&] { return news_load(c.state().service); }); });
}

}  // namespace vexa::commands
