#pragma once
// The events the page hears, each sent to the window "main". Sending never fails for
// the reporter: a payload the host refuses is dropped.
#include <string_view>

#include "lib/window.h"

namespace vexa {

struct LogEntry;

inline constexpr std::string_view kEventPackProgress = "pack:progress";
inline constexpr std::string_view kEventPackState = "pack:state";
inline constexpr std::string_view kEventGame = "game:event";
inline constexpr std::string_view kEventLogEntry = "logs:entry";
inline constexpr std::string_view kEventLauncherUpdateState = "launcherUpdate:state";
inline constexpr std::string_view kEventThemeChanged = "theme:changed";

void emit_log_entry(AppHandle& app, const LogEntry& entry);
void emit_theme_changed(AppHandle& app, WindowTheme theme);

}  // namespace vexa
