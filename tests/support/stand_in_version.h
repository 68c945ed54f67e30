#pragma once
// A Minecraft version whose client is the stand-in game: its version file passes the
// player's name, the session and the folders to the game as the real one does, and it
// lists a natives library, so a launch goes the whole way and the stand-in records what
// it was given. Needs the machine's JDK (see java_programs.h).
#include "support/mojang_fixture.h"

namespace vexa::test {

VanillaSpec stand_in_version_spec(std::string id = "1.20.1");

}  // namespace vexa::test
