#pragma once
// The community's own addresses, in one place. The defaults lie under a reserved
// domain and documentation addresses; whoever deploys the launcher supplies the real
// ones. The page keeps a copy in ui/src/lib/community.js.
#include <string_view>

namespace vexa::community {

inline constexpr std::string_view kDomain = "vexacraft.example";
inline constexpr std::string_view kSiteUrl = "https://vexacraft.example";
inline constexpr std::string_view kYggdrasilUrl = "https://vexacraft.example/api/yggdrasil";
// The authentication server's own address, for the routes that bypass the domain.
inline constexpr std::string_view kFallbackIp = "203.0.113.10";
// A regional mirror of the site.
inline constexpr std::string_view kProxySiteUrl = "https://proxy.vexacraft.example";

// The community's game server: its host name, and its address and port. Older
// authentication settings that named the game server in place of the site are
// recognised by them.
inline constexpr std::string_view kGameServerHost = "play.vexacraft.example";
inline constexpr std::string_view kGameServerAddress = "203.0.113.20:25565";

}  // namespace vexa::community
