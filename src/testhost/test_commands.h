#pragma once
// Commands that exist only in the test host, for tests that need a service to report
// something no real service reports yet.
#include "lib/dispatcher.h"

namespace vexa::testhost {

// "__test_emit" {event}: reports a fixed sample payload of one of the four service
// events ("pack:progress", "pack:state", "game:event", "launcherUpdate:state")
// through the service's own sink, exactly as a service would.
void register_test_commands(Dispatcher& dispatcher);

}  // namespace vexa::testhost
