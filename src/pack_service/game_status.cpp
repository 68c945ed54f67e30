/*
 * Splits a game's start or exit into two effects: the running-games set changes at once on the
 * caller's thread, and a copy of the launch view with its new status goes onto the launch
 * context's serial queue, which later publishes the pack state and then the game event.
 */
#include "pack_service/game_status.h"

#include "pack_service/pack_state.h"

namespace vexa {

std::shared_ptr<const LaunchContext> new_launch_context(catalog::PackView view, LauncherService service,
                                                        std::string pack_key) {
  return std::make_shared<const LaunchContext>(
      LaunchContext{std::move(view), std::move(service), std::move(pack_key), SerialTasks()});
}

void on_game_status(const std::shared_ptr<const LaunchContext>& context, GameEvent event) {
  catalog::PackView view = context->view;
  auto& games = *context->service.running_games;
  if (event.state == "started") {
    games.add(context->pack_key);
    view.status = catalog::PackStatus::running;
  } else {
    games.remove(context->pack_key);
    view.status = catalog::PackStatus::ready;
    // A start error overrides "ready", so an exit that carries a failure leaves the pack in
    // "error" with that failure as its last error.
    if (event.start_error) {
      view.status = catalog::PackStatus::error;
      view.last_error = event.start_error;
    }
  }
  context->publications.post([context, view = std::move(view), event = std::move(event)]() mutable {
    publish_game_event(context->service, view, std::move(event));
  });
}

void publish_game_event(const LauncherService& service, const catalog::PackView& view, GameEvent event) {
  publish_pack_state(service, view);
  if (service.sinks) service.sinks->game.emit(std::move(event));
}

}  // namespace vexa
