#pragma once
// One installation of a version at a time in the whole process: two packs that need the
// same version (or loader) take turns, so they never write its files together.
#include <filesystem>

#include "error/keyed_lock.h"

namespace vexa::installer {

// Held while the installation whose main file is `file` (a version file, an installer)
// runs; waits for another holder, giving way to cancellation.
Result<KeyedLocks::Guard> lock_installation(const std::filesystem::path& file, const CancelToken& token);

}  // namespace vexa::installer
