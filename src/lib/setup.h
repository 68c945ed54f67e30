#pragma once
// The composition root: builds every long-lived service once, wires the callbacks
// through which services report to the page, and hands back the shared state that
// the commands receive. Runs on the host's UI thread before the page is loaded, so the
// dispatcher is ready for the page's first message.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/app_state.h"
#include "commands/executor.h"
#include "commands/window.h"
#include "commands/window_mode.h"
#include "error/clock.h"
#include "http/client.h"

namespace vexa {

struct SetupOptions {
  // The data folder; none takes the platform's (XDG_DATA_HOME or ~/.local/share).
  std::optional<std::filesystem::path> data_dir;
  // The running executable; none when it cannot be determined.
  std::optional<std::filesystem::path> executable;
  // Where the HTTP client really connects and whom it trusts: the test host's fake
  // network; empty in the launcher itself.
  http::NetworkOverrides network;
  // Tests that drive the commands alone leave the start-up tasks out.
  bool start_tasks = true;
  // Time for the pauses of the start-up tasks and the update chain; tests move it on.
  const Clock* clock = &system_clock();
};

AppState setup_app(AppHandle& app, TaskExecutor& executor, const SetupOptions& options);

// The data folder the launcher uses when none is given: the platform's, else
// "VexaLauncher" under the working directory.
std::filesystem::path resolve_data_dir();

struct WindowEvent {
  enum class Kind { theme_changed };
  Kind kind = Kind::theme_changed;
  WindowTheme theme = WindowTheme::light;
};

// Hook for every window event: a theme change of "main" becomes "theme:changed".
void on_window_event(AppHandle& app, std::string_view window_label, const WindowEvent& event);

// How long a game started with "close" runs before the launcher leaves: a Java that
// fails at once has ended by then, and the player sees why, as with "keep".
inline constexpr std::chrono::milliseconds kCloseGrace{2000};

// The main window's reaction to a game's "started" or "exited": the after-launch
// setting of the moment on start, the window shown, restored and focused on exit.
// "close" hides the window and answers true: the caller ends the process once that
// game has run for kCloseGrace, should it still run then. Every failure is ignored.
bool apply_after_launch(AppHandle& app, const LauncherService& service, std::string_view state);

// First start-up task: the resizable mode when the settings ask for it.
void startup_apply_window_mode(AppHandle& app, const LauncherService& service);

// Second start-up task: 1.5 seconds after start, when the settings ask for automatic
// update checks, the whole update chain (check, download, installation).
void startup_update_check(const LauncherService& service, launcher_updater::UpdaterState& updater);

// Ends the process with exit code 0 through the host.
void exit_app(AppHandle& app);

}  // namespace vexa
