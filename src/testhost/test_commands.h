#pragma once
// Commands that exist only in the test host, for tests that need a service to do
// something no command of the launcher does, and the host's own form of the commands
// that would otherwise reach past its fake network.
#include <string>
#include <vector>

#include "lib/dispatcher.h"

namespace vexa::testhost {

// "__test_prepare_play" {packKey}: makes the pack ready for "play" as the launch will
// (quick path, offline launch and all) and answers {view, versionId, javaPath,
// manifestVersion} without starting a game.
// `server_ping` is replaced by one that reaches servers through the `connect_to` routes.
void register_test_commands(Dispatcher& dispatcher, const std::vector<std::string>& connect_to);

}  // namespace vexa::testhost
