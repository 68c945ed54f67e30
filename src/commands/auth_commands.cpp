/*
 * Registers the account and authentication-route commands. Each reads its arguments first, so a
 * missing or unreadable one is rejected as plain text, and only then runs through guarded. Answers
 * carrying the account state go through state_answer, and route answers go through
 * endpoint_answer. Each command that needs the authentication configuration loads it afresh from
 * the data directory.
 */
#include <string>

#include <fmt/format.h>

#include "auth_config/auth_config.h"
#include "auth_config/endpoint.h"
#include "commands/commands.h"
#include "yggdrasil_auth/auth_store.h"
#include "yggdrasil_auth/sign_in.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa::commands {

namespace {

// Bundles the data directory, account store and route holder for the sign-in, switch and sign-out
// calls.
auth::AuthServices services(const CommandCall& call) {
  const auto& s = call.state().service;
  return auth::AuthServices{s.data_dir, s.auth_store, s.auth_endpoints};
}

// A failed state read or change becomes the failure envelope; otherwise the state is serialized.
ResultDto state_answer(const Result<auth::AuthState>& state) {
  return into_result_dto(state, [](const auth::AuthState& s) { return auth::serialize_auth_state(s); });
}

// A route status always answers success; this helper has no failure path.
ResultDto endpoint_answer(const auth::AuthEndpointStatus& status) {
  return ResultDto::success(auth::serialize_endpoint_status(status));
}

// The site's page on the current route: the path always begins with "/", so the address
// stays on the route's host.
ResultDto open_site_page(const CommandCall& call, const std::string& page_path) {
  const auto& s = call.state().service;
  const auto status = auth::current_auth_endpoint(*s.auth_endpoints, s.data_dir);
  std::string base = status.active_site_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string path = page_path.starts_with('/') ? page_path : "/" + page_path;
  const std::string url = base + path;
  // When the system cannot open the address, the failure names the full address for the player.
  if (!call.app().open_url(url)) {
    return ResultDto::failure(user_error(ErrorCode::unknown, "Не удалось открыть сайт",
                                         fmt::format("Системе не удалось открыть адрес {}.", url)));
  }
  return ResultDto::success();
}

}  // namespace

void register_auth_commands(Dispatcher& d) {
  d.add("auth_get_config", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      return ResultDto::success(auth::serialize_auth_config(auth::load_auth_config(c.state().service.data_dir)));
    });
  });
  d.add("auth_get_state", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return state_answer(auth::load_auth_state(*c.state().service.auth_store)); });
  });
  d.add("auth_get_session", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      auto active = auth::find_account(auth::load_auth_state(*c.state().service.auth_store));
      // No active account, or an expired one, is still a success with no payload, so the page sees
      // no session rather than an error.
      if (!active || active->expired) return ResultDto::success();
      return ResultDto::success(auth::serialize_auth_session(*active));
    });
  });
  d.add("auth_get_endpoint_status", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      const auto& s = c.state().service;
      return endpoint_answer(auth::current_auth_endpoint(*s.auth_endpoints, s.data_dir));
    });
  });
  d.add("auth_probe_endpoint", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      const auto& s = c.state().service;
      // Unlike auth_get_endpoint_status, this resolves the route again from freshly loaded
      // configuration instead of reading the current status.
      return endpoint_answer(auth::resolve_auth_endpoint(*s.auth_endpoints, auth::load_auth_config(s.data_dir), true));
    });
  });
  d.add("auth_validate_or_refresh", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      const auto& s = c.state().service;
      return state_answer(
          auth::check_active_session(*s.auth_store, *s.auth_endpoints, auth::load_auth_config(s.data_dir)));
    });
  });
  d.add("auth_open_site_page", [](const CommandCall& c) -> Reply {
    auto page_path = c.required<std::string>("pagePath");
    if (!page_path) return page_path.error();
    return c.guarded([&] { return open_site_page(c, *page_path); });
  });
  d.add("auth_login", [](const CommandCall& c) -> Reply {
    // The login is read before the password, so when both are missing only the login is named in
    // the rejection.
    auto login = c.required<std::string>("login");
    if (!login) return login.error();
    auto password = c.required<std::string>("password");
    if (!password) return password.error();
    return c.guarded([&] { return state_answer(auth::sign_in(services(c), *login, *password)); });
  });
  d.add("auth_switch_account", [](const CommandCall& c) -> Reply {
    auto uuid = c.required<std::string>("uuid");
    if (!uuid) return uuid.error();
    return c.guarded([&] {
      return into_result_dto(auth::switch_account(services(c), *uuid),
                             [](const auth::AuthSwitchResult& r) { return auth::serialize_switch_result(r); });
    });
  });
  d.add("auth_logout", [](const CommandCall& c) -> Reply {
    // An absent or null uuid reaches sign_out as an empty optional.
    auto uuid = c.optional<std::string>("uuid");
    if (!uuid) return uuid.error();
    return c.guarded([&] { return state_answer(auth::sign_out(services(c), *uuid)); });
  });
}

}  // namespace vexa::commands
