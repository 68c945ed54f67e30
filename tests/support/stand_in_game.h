#pragma once
// A game that really runs on this machine: a Minecraft version whose client jar is the
// stand-in game (see java_programs.h), with a natives library, published on the fake
// network as Mojang publishes it; the stand-in authlib-injector offered by the community
// site with its SHA-256. Play on a pack of that version starts the stand-in with the
// machine's JDK. Needs a JDK (see jdk()).
#include <string>

#include "support/fake_network.h"
#include "support/fake_yggdrasil.h"
#include "support/mojang_fixture.h"

namespace vexa::test {

// Where the community site describes the agent to use; "?download=1" serves it.
inline constexpr const char* kInjectorPath = "/api/launcher/authlib-injector";

// Publishes the version `id` with the stand-in game as its client, the usual game and
// JVM argument lists (window size, log configuration and a Windows-only JVM argument
// included) and a natives archive holding "liblwjgl.so" ("native code").
VanillaVersion publish_stand_in_version(MojangFixture& mojang, const std::string& id = "1.20.1");

// The SHA-256 of the stand-in agent's jar.
std::string stand_in_agent_digest();
// The site names its own download address and `digest`, and serves the stand-in agent.
void offer_stand_in_agent(FakeYggdrasil& ygg, const std::string& digest = stand_in_agent_digest());

}  // namespace vexa::test
