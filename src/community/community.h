// The community's own values, kept in this one place: its domain (every game server the
// launcher shows or pings lies below it), its site, its authentication server, the
// address that server is reached at when its name cannot be resolved, and the proxy
// site. They are set when the build is configured (CMake cache variables
// VEXA_COMMUNITY_*); the defaults lie under a domain reserved for examples. The page
// keeps a copy in ui/src/lib/community.js.
#include <string_view>

#if !defined(VEXA_COMMUNITY_DOMAIN) || !defined(VEXA_COMMUNITY_SITE_URL) || \
    !defined(VEXA_COMMUNITY_YGGDRASIL_URL) || !defined(VEXA_COMMUNITY_FALLBACK_IP) || \
    !defined(VEXA_COMMUNITY_PROXY_SITE_URL) || !defined(VEXA_COMMUNITY_GAME_SERVER_HOST) || \
    !defined(VEXA_COMMUNITY_GAME_SERVER_ADDRESS)
#error "link the target vexa_community, which carries the community's values"
#endif

namespace vexa::community {

inline constexpr std::string_view kDomain = VEXA_COMMUNITY_DOMAIN;
inline constexpr std::string_view kSiteUrl = VEXA_COMMUNITY_SITE_URL;
inline constexpr std::string_view kYggdrasilUrl = VEXA_COMMUNITY_YGGDRASIL_URL;
inline constexpr std::string_view kFallbackIp = VEXA_COMMUNITY_FALLBACK_IP;
inline constexpr std::string_view kProxySiteUrl = VEXA_COMMUNITY_PROXY_SITE_URL;

// The community's game server: its host name, and its address and port. Older
// authentication settings that named the game server in place of the site are
// recognised by them.
inline constexpr std::string_view kGameServerHost = VEXA_COMMUNITY_GAME_SERVER_HOST;
inline constexpr std::string_view kGameServerAddress = VEXA_COMMUNITY_GAME_SERVER_ADDRESS;
}  // namespace vexa::community
