#pragma once
// The events the page hears, each sent to the window "main". Sending never fails for
// the reporter: a payload the host refuses is dropped.
#include <string_view>

#include "commands/executor.h"
#include "commands/window.h"
#include "error/clock.h"
#include "service_state/launcher_service.h"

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
void emit_pack_progress(AppHandle& app, const ProgressEvent& event);
void emit_pack_state(AppHandle& app, const PackStateEvent& event);
void emit_launcher_update_state(AppHandle& app, const LauncherUpdateState& state);
// Fills every sink of the service with the callable that sends its event. The game's
// sends "game:event", then queues the window's reaction to the game behind the earlier
// ones, on a task of its own, so no window operation or settings read runs inside the
// game sink's lock and the reactions follow the events' order. `clock` times the pause
// before "close" ends the process.
void install_event_senders(AppHandle& app, TaskExecutor& executor, const LauncherService& service, const Clock& clock);

}  // namespace vexa
