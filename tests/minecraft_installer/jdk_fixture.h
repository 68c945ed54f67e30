#pragma once
// Jars made with the machine's JDK at test time (the installer jars with "jar", the
// processor compiled with "javac"), kept in the build folder by their content so that
// later runs of the suite reuse them.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/java_programs.h"

namespace vexa::installer::fixture {

// None when the machine has no JDK (the tests that need one are then skipped).
using test::jdk;

// A jar holding exactly `entries` (name -> bytes), plus the manifest "jar" writes (with
// `main_class` when given). The returned file is shared: copy it before changing it.
std::filesystem::path make_jar(const std::map<std::string, std::string>& entries,
                               const std::optional<std::string>& main_class = std::nullopt);

// The bytes of the stand-in processor (fixtures/Processor.java), main class Processor.
const std::string& processor_jar();

}  // namespace vexa::installer::fixture
