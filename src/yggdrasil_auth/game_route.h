#pragma once
// How the game reaches the authentication server on the route the launcher found. The
// game's agent sends the player's access token with every join, so it gets the secure
// address the launcher's own requests use, never a plain-HTTP one. Where the server's
// name reaches it only through the fallback address, the game's JVM is told that
// address for the name in a name file of its own, which Java reads from version 9 on.
#include <cstdint>
#include <string>
#include <vector>

#include "auth_config/endpoint.h"
#include "error/user_error.h"
#include "platform/dns.h"

namespace vexa::auth {

// The first Java major whose JVM takes a name file ("-Djdk.net.hosts.file=").
inline constexpr std::uint32_t kHostsFileJavaMajor = 9;

struct GameAuthRoute {
  std::string yggdrasil_url;  // the agent's argument
  // Names the game must find at fixed addresses; empty: the system's resolver serves it.
  std::vector<platform::HostAddress> pinned{};
  // Further names the game needs on a pinned route: a name file replaces the game's whole
  // resolver, so these have to be looked up for it beforehand.
  std::vector<std::string> looked_up{};
};

// The game's way to the server on `status`'s route, for a game on Java `java_major`.
// Plain HTTP (outside loopback) is refused with "offline", and so is the fallback
// address under the server's name for a game on Java before 9, which cannot use it.
Result<GameAuthRoute> game_auth_route(const AuthEndpointStatus& status, std::uint32_t java_major);

}  // namespace vexa::auth
