#include "lib/events.h"

#include <fmt/format.h>

#include "lib/setup.h"
#include "log/logger.h"

namespace vexa {

void emit_log_entry(AppHandle& app, const LogEntry& entry) { app.emit(kEventLogEntry, serialize_log_entry(entry)); }

void emit_theme_changed(AppHandle& app, WindowTheme theme) {
  app.emit(kEventThemeChanged, nlohmann::ordered_json(window_theme_text(theme)));
}

void emit_pack_progress(AppHandle& app, const ProgressEvent& event) { app.emit(kEventPackProgress, to_json(event)); }

void emit_pack_state(AppHandle& app, const PackStateEvent& event) { app.emit(kEventPackState, to_json(event)); }

void emit_launcher_update_state(AppHandle& app, const LauncherUpdateState& state) {
  app.emit(kEventLauncherUpdateState, serialize_update_state(state));
}

void emit_game_event(AppHandle& app, const SerialTasks& reactions, const LauncherService& service,
                     const GameEvent& event) {
  app.emit(kEventGame, to_json(event));
  reactions.post([&app, service, state = event.state] { apply_after_launch(app, service, state); });
}

void install_event_senders(AppHandle& app, TaskExecutor& executor, const LauncherService& service) {
  // The window reaction needs the settings, not the sinks: leaving them out of its copy
  // keeps the sink from owning itself.
  LauncherService for_reaction = service;
  for_reaction.sinks.reset();
  service.sinks->progress.set([&app](ProgressEvent e) { emit_pack_progress(app, e); });
  service.sinks->pack_state.set([&app](PackStateEvent e) { emit_pack_state(app, e); });
  // One queue for the window's reactions: a game that ends at once is shown again after
  // it was hidden, never hidden after it was shown.
  SerialTasks reactions([&executor](SerialTasks::Task task) { return executor.spawn(std::move(task)); },
                        [logger = service.logger](std::string_view what) {
                          if (logger) logger->log_error("app", fmt::format("Реакция окна на игру прервана: {}", what));
                        });
  service.sinks->game.set(
      [&app, reactions, for_reaction](GameEvent e) { emit_game_event(app, reactions, for_reaction, e); });
  service.sinks->launcher_update.set([&app](LauncherUpdateState s) { emit_launcher_update_state(app, s); });
}

}  // namespace vexa
