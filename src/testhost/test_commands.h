#pragma once
// Commands that exist only in the test host, for tests that need a service to do
// something no command of the launcher does yet.
#include "lib/dispatcher.h"

namespace vexa::testhost {

// "__test_emit" {event}: reports a fixed sample payload of one of the four service
// events ("pack:progress", "pack:state", "game:event", "launcherUpdate:state")
// through the service's own sink, exactly as a service would.
// "__test_prepare_play" {packKey}: makes the pack ready for "play" as the launch will
// (quick path, offline launch and all) and answers {view, versionId, javaPath,
// manifestVersion} without starting a game.
void register_test_commands(Dispatcher& dispatcher);

}  // namespace vexa::testhost
