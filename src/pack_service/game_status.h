#pragma once
// A running game as the rest of the launcher sees it: its key in the running-games set
// (so no operation touches the pack while it runs), its pack's status "running" and
// then "ready" again, and "pack:state" followed by "game:event" for its start and its
// exit. Everything one game reports goes out through one queue, in order: "started"
// always comes before "exited", however quickly the game ends.
#include <memory>
#include <string>

#include "catalog_service/pack_view.h"
#include "service_state/event_payloads.h"
#include "service_state/launcher_service.h"
#include "service_state/serial_tasks.h"

namespace vexa {

// Made once per launch by the play pipeline, shared with the game's exit watcher.
struct LaunchContext {
  catalog::PackView view;  // the pack as the pipeline left it ("launching")
  LauncherService service;
  std::string pack_key;
  SerialTasks publications;  // this game's events, one after the other
};

std::shared_ptr<const LaunchContext> new_launch_context(catalog::PackView view, LauncherService service,
                                                        std::string pack_key);

// "started": the key joins the running set, the pack becomes "running"; "exited": the key
// leaves it, the pack becomes "ready". The set changes before this returns; the pack
// state and the event are published behind this game's earlier publications.
void on_game_status(const std::shared_ptr<const LaunchContext>& context, GameEvent event);

// "pack:state" for the view, then "game:event" through the game sink.
void publish_game_event(const LauncherService& service, const catalog::PackView& view, GameEvent event);

}  // namespace vexa
