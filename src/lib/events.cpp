#include "lib/events.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "lib/setup.h"
#include "log/logger.h"
#include "service_state/serial_tasks.h"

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

namespace {

// The window's reactions to the games, one after the other in the events' order.
struct GameReactions {
  SerialTasks queue;
  TaskExecutor* executor = nullptr;
  const Clock* clock = nullptr;
  // Games started so far: a pause of "close" that a later start overtook leaves the
  // decision to that start's own pause.
  std::shared_ptr<std::atomic<std::uint64_t>> starts = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// After the pause the process ends, when the game of `start` still runs and no game has
// started since; else the launcher stays, and the exit's reaction has shown the window
// again. The pause runs beside the queue, never in it, and the decision in it, after
// the reactions queued meanwhile.
void leave_once_the_game_lasts(AppHandle& app, const GameReactions& reactions, const LauncherService& service,
                               const std::string& pack_key, std::uint64_t start) {
  auto decide = [&app, queue = reactions.queue, starts = reactions.starts, games = service.running_games, pack_key,
                 start] {
    queue.post([&app, starts, games, pack_key, start] {
      if (*starts == start && games && games->contains(pack_key)) exit_app(app);
    });
  };
  if (!reactions.executor->spawn([clock = reactions.clock, decide] {
        (void)clock->sleep_for(new_cancel_token(), kCloseGrace);
        decide();
      }))
    decide();
}

void emit_game_event(AppHandle& app, const GameReactions& reactions, const LauncherService& service,
                     const GameEvent& event) {
  app.emit(kEventGame, to_json(event));
  reactions.queue.post([&app, reactions, service, pack_key = event.pack_key, state = event.state] {
    const std::uint64_t start = state == "started" ? ++*reactions.starts : reactions.starts->load();
    if (apply_after_launch(app, service, state)) leave_once_the_game_lasts(app, reactions, service, pack_key, start);
  });
}

}  // namespace

void install_event_senders(AppHandle& app, TaskExecutor& executor, const LauncherService& service, const Clock& clock) {
  // The window reaction needs the settings, not the sinks: leaving them out of its copy
  // keeps the sink from owning itself.
  LauncherService for_reaction = service;
  for_reaction.sinks.reset();
  service.sinks->progress.set([&app](ProgressEvent e) { emit_pack_progress(app, e); });
  service.sinks->pack_state.set([&app](PackStateEvent e) { emit_pack_state(app, e); });
  // One queue for the window's reactions: a game that ends at once is shown again after
  // it was hidden, never hidden after it was shown.
  GameReactions reactions{
      .queue = SerialTasks([&executor](SerialTasks::Task task) { return executor.spawn(std::move(task)); },
                           [logger = service.logger](std::string_view what) {
                             if (logger)
                               logger->log_error("app", fmt::format("Реакция окна на игру прервана: {}", what));
                           }),
      .executor = &executor,
      .clock = &clock,
  };
  service.sinks->game.set(
      [&app, reactions, for_reaction](GameEvent e) { emit_game_event(app, reactions, for_reaction, e); });
  service.sinks->launcher_update.set([&app](LauncherUpdateState s) { emit_launcher_update_state(app, s); });
}

}  // namespace vexa
