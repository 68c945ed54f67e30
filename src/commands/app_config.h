#pragma once
// The launcher's compiled-in identity and the configuration of its one window.
#include <string>
#include <string_view>

#include "commands/window.h"
#include "community/community.h"

namespace vexa::app_config {

inline constexpr std::string_view kProductName = "VexaLauncher";
inline constexpr std::string_view kVersion = VEXA_VERSION;
inline constexpr std::string_view kIdentifier = "ru.drevik.vexalauncher";
inline constexpr std::string_view kAuthor = "Drevik23";
inline constexpr std::string_view kDescription = "VexaLauncher — лаунчер Minecraft Java Edition для авторских сборок";
inline constexpr std::string_view kProgramName = "vexalauncher";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr LogicalSize kFixedSize{1240, 800};
inline constexpr LogicalSize kResizableMinSize{980, 660};

// The authentication server's built-in fallback address; the page may load images
// from it over plain HTTP.
inline constexpr std::string_view kDefaultAuthFallbackIp = community::kFallbackIp;
// The page's background in each theme (its style sheet's --bg), painted by the window
// before the page's first frame so that start-up shows one look only.
inline constexpr std::string_view kPageBackgroundDark = "#0b0f0e";
inline constexpr std::string_view kPageBackgroundLight = "#eef3f0";
// The page's title bar in each theme (its style sheet's --bg-elevated, --border and
// --text), which the window shows with the launcher's name until the page's first frame.
struct TitleBarColours {
  std::string_view background;
  std::string_view border;
  std::string_view text;
};
inline constexpr TitleBarColours kTitleBarDark{"#111715", "rgba(255, 255, 255, 0.07)", "#e4ede8"};
inline constexpr TitleBarColours kTitleBarLight{"#f7faf8", "rgba(10, 30, 20, 0.09)", "#13201a"};

// The custom scheme and host under which the page is served in the window.
inline constexpr std::string_view kPageScheme = "vexa";
inline constexpr std::string_view kPageOrigin = "vexa://app";

// The content-security policy put on every document served from the embedded page.
// Commands travel through the web view's message handler in the window and through
// the page's own origin in the test host, so 'self' covers the bridge; no files from
// the local disk are served. A document's own inline script (base64 SHA-256, the index
// document's alone) is allowed by its hash.
std::string content_security_policy(std::string_view script_hash = {});

}  // namespace vexa::app_config
