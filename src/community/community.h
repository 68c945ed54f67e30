#pragma once
// The community this launcher serves: its domain, web site, authentication server,
// fallback address, regional proxy, chat links, its game server and the servers of a few
// known packs. This is the one place for these values; the page mirrors them in
// ui/src/lib/community.js (its unit tests check that the defaults agree).
//
// The defaults live under a domain reserved for examples and an address reserved for
// documentation, so a build never points at somebody else's servers by accident. A
// community sets its own values at build time with the CMake options of the same
// names (VEXA_COMMUNITY_DOMAIN, ...), which reach the page as well.
#include <string_view>

#ifndef VEXA_COMMUNITY_DOMAIN
#define VEXA_COMMUNITY_DOMAIN "vexacraft.example"
#endif
#ifndef VEXA_COMMUNITY_SITE_URL
#define VEXA_COMMUNITY_SITE_URL "https://" VEXA_COMMUNITY_DOMAIN
#endif
#ifndef VEXA_COMMUNITY_YGGDRASIL_URL
#define VEXA_COMMUNITY_YGGDRASIL_URL VEXA_COMMUNITY_SITE_URL "/api/yggdrasil"
#endif
#ifndef VEXA_COMMUNITY_FALLBACK_IP
#define VEXA_COMMUNITY_FALLBACK_IP "203.0.113.10"
#endif
#ifndef VEXA_COMMUNITY_PROXY_SITE_URL
#define VEXA_COMMUNITY_PROXY_SITE_URL "https://proxy." VEXA_COMMUNITY_DOMAIN
#endif
#ifndef VEXA_COMMUNITY_DISCORD_URL
#define VEXA_COMMUNITY_DISCORD_URL VEXA_COMMUNITY_SITE_URL "/discord"
#endif
#ifndef VEXA_COMMUNITY_TELEGRAM_URL
#define VEXA_COMMUNITY_TELEGRAM_URL VEXA_COMMUNITY_SITE_URL "/telegram"
#endif
#ifndef VEXA_COMMUNITY_GAME_SERVER_HOST
#define VEXA_COMMUNITY_GAME_SERVER_HOST "play." VEXA_COMMUNITY_DOMAIN
#endif
#ifndef VEXA_COMMUNITY_GAME_SERVER_ADDRESS
#define VEXA_COMMUNITY_GAME_SERVER_ADDRESS "203.0.113.20:25565"
#endif
// Rows of {pack id in lower case, server name, host below the domain}.
#ifndef VEXA_COMMUNITY_SERVER_PRESETS
#define VEXA_COMMUNITY_SERVER_PRESETS                                \
  {"vexa_survival", "Выживание", "survival." VEXA_COMMUNITY_DOMAIN}, \
      {"survival", "Выживание", "survival." VEXA_COMMUNITY_DOMAIN},  \
      {"vexa_tech", "Техно", "tech." VEXA_COMMUNITY_DOMAIN}, {       \
    "tech", "Техно", "tech." VEXA_COMMUNITY_DOMAIN                   \
  }
#endif

namespace vexa::community {

// Game servers must lie strictly below this domain.
inline constexpr std::string_view kDomain = VEXA_COMMUNITY_DOMAIN;
inline constexpr std::string_view kSiteUrl = VEXA_COMMUNITY_SITE_URL;
inline constexpr std::string_view kYggdrasilUrl = VEXA_COMMUNITY_YGGDRASIL_URL;
// The authentication server's address for when its name cannot be resolved.
inline constexpr std::string_view kFallbackIp = VEXA_COMMUNITY_FALLBACK_IP;
inline constexpr std::string_view kProxySiteUrl = VEXA_COMMUNITY_PROXY_SITE_URL;
inline constexpr std::string_view kDiscordUrl = VEXA_COMMUNITY_DISCORD_URL;
inline constexpr std::string_view kTelegramUrl = VEXA_COMMUNITY_TELEGRAM_URL;

// The community's game server: its host name, and its address and port. Older
// authentication settings that named the game server in place of the site are
// recognised by them.
inline constexpr std::string_view kGameServerHost = VEXA_COMMUNITY_GAME_SERVER_HOST;
inline constexpr std::string_view kGameServerAddress = VEXA_COMMUNITY_GAME_SERVER_ADDRESS;

// The built-in server of a known pack, for packs whose description names none.
struct ServerPreset {
  std::string_view pack_id;
  std::string_view name;
  std::string_view host;
};
inline constexpr ServerPreset kServerPresets[] = {VEXA_COMMUNITY_SERVER_PRESETS};

}  // namespace vexa::community
