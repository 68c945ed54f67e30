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
