#pragma once
// Commands that exist only in the test host, for tests that need a service to report
// or do something no command of the launcher does yet, and the host's own form of the
// commands that would otherwise reach past its fake network.
#include <string>
#include <vector>

#include "commands/dispatcher.h"

namespace vexa::testhost {

// "__test_emit" {event, packKey?, sample?}: reports a sample payload of one of the four
// service events ("pack:progress", "pack:state", "game:event", "launcherUpdate:state")
// through the service's own sink, exactly as a service would. `packKey` names the pack
// (default "stand-in"); `sample` picks a variant: "files" (progress with only file
// counts), "conflicts", "ready", "running", "error" (pack states), "started", "crash"
// (game events); without it, the fixed sample of each event.
// "__test_prepare_play" {packKey}: makes the pack ready for "play" as the launch will
// (quick path, offline launch and all) and answers {view, versionId, javaPath,
// manifestVersion} without starting a game.
// "__test_window" {}: the main window as the host keeps it, {visible, minimized,
// maximized}: what the window buttons and the reaction to a game's start and exit did.
// `server_ping` is replaced by one that reaches servers through the `connect_to` routes.
void register_test_commands(Dispatcher& dispatcher, const std::vector<std::string>& connect_to);

}  // namespace vexa::testhost
