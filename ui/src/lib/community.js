// The community's addresses, mirrored from src/community/community.h: the defaults here
// must equal the native side's (the unit tests compare them), and the values a build
// sets with the CMake options VEXA_COMMUNITY_* reach both sides (build.mjs hands them
// in as __VEXA_COMMUNITY__).

/* global __VEXA_COMMUNITY__ */
const built = typeof __VEXA_COMMUNITY__ === 'object' && __VEXA_COMMUNITY__ ? __VEXA_COMMUNITY__ : {};

export const DEFAULT_COMMUNITY_DOMAIN = 'vexacraft.example';

export function communityValues(set = {}) {
  const domain = set.domain ?? DEFAULT_COMMUNITY_DOMAIN;
  const siteUrl = set.siteUrl ?? `https://${domain}`;
  return Object.freeze({
    domain,
    siteUrl,
    yggdrasilUrl: set.yggdrasilUrl ?? `${siteUrl}/api/yggdrasil`,
    fallbackIp: set.fallbackIp ?? '203.0.113.10',
    proxySiteUrl: set.proxySiteUrl ?? `https://proxy.${domain}`,
    discordUrl: set.discordUrl ?? `${siteUrl}/discord`,
    telegramUrl: set.telegramUrl ?? `${siteUrl}/telegram`,
  });
}

export const COMMUNITY = communityValues(built);

export const COMMUNITY_DOMAIN = COMMUNITY.domain;
export const DISCORD_URL = COMMUNITY.discordUrl;
export const TELEGRAM_URL = COMMUNITY.telegramUrl;

// The page's authentication configuration until auth_get_config answers.
export const DEFAULT_AUTH_CONFIG = Object.freeze({
  siteUrl: COMMUNITY.siteUrl,
  yggdrasilUrl: COMMUNITY.yggdrasilUrl,
  fallbackIp: COMMUNITY.fallbackIp,
  proxySiteUrl: COMMUNITY.proxySiteUrl,
});
