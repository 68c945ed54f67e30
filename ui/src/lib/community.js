// The community's fixed addresses. They must stay equal to the native side's values in
// src/community/community.h: the page shows these until the shell answers with the
// stored configuration.

export const COMMUNITY_DOMAIN = 'vexacraft.example';

export const DEFAULT_SITE_URL = 'https://vexacraft.example';

export const DEFAULT_AUTH_CONFIG = Object.freeze({
  siteUrl: DEFAULT_SITE_URL,
  yggdrasilUrl: `${DEFAULT_SITE_URL}/api/yggdrasil`,
  fallbackIp: '203.0.113.10',
  proxySiteUrl: 'https://proxy.vexacraft.example',
});

export const DISCORD_URL = 'https://discord.gg/vexacraft';
export const TELEGRAM_URL = 'https://t.me/vexacraft';

// Shown in the title bar until app_info answers.
export const FALLBACK_VERSION = '0.4.0';
