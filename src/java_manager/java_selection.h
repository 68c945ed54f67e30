#pragma once
// The Java a pack runs on, for a required major version: the one the player chose when
// there is a choice (never replaced, nothing downloaded), else a runtime the launcher
// keeps in the installation folder's "runtimes", else one downloaded and installed
// there. This is what the runtime provisioning calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/cancel.h"
#include "error/user_error.h"
#include "java_manager/java_info.h"
#include "java_manager/services.h"

namespace vexa::java {

// Where the player chose a Java, and so where they change it when it does not fit.
enum class JavaChosenIn { pack, launcher };

// The Java the player chose: its path (empty or blank means automatic) and where.
struct JavaOverride {
  std::string_view path;
  JavaChosenIn chosen_in = JavaChosenIn::launcher;
};

// `java_override`: the Java the player chose; absent, or a blank path, means automatic.
// Every report goes to `progress` with stage "java"; `token` stops probes (killing the
// program) and downloads. One installation per runtime folder runs at a time: a second
// caller for the same major waits (cancellably) and then finds the runtime installed.
// Failures: the probe's errors for a chosen Java, "Несовместимая версия Java" when it
// has another major (its hint fits where it was chosen), the installation's errors,
// "cancelled". A failed installation
// leaves no staging folder behind.
Result<JavaInfoView> ensure_java(const std::filesystem::path& install_root, std::uint32_t required_major,
                                 std::optional<JavaOverride> java_override, const RuntimeServices& services,
                                 const CancelToken& token, const ProgressCallback& progress);

}  // namespace vexa::java
