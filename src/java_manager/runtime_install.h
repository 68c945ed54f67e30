#pragma once
// Which Java major an instance needs, where the launcher keeps its own runtime of a
// major, and the installation of one: Mojang's runtime first, Adoptium's archive when
// Mojang has none, tested in the staging folder, moved into place in one rename and
// tested again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/cancel.h"
#include "error/user_error.h"
#include "java_manager/java_info.h"
#include "java_manager/services.h"

namespace vexa::java {

// The pack manifest's major when 8 or more, else the version file's when 8 or more,
// else by the Minecraft version: below 1.17 gives 8, 1.17 to 1.20.4 give 17, 1.20.5
// and later (and names that are not "1.N" such as snapshots) give 21.
std::uint32_t required_java_major(std::string_view minecraft, std::optional<std::uint32_t> manifest_major,
                                  std::optional<std::uint32_t> version_major);

// install_dir/runtimes/java-{major}-{os}-{arch}.
std::filesystem::path managed_runtime_dir(const std::filesystem::path& install_dir, std::uint32_t major,
                                          const platform::Platform& platform = platform::host_platform());

// home/bin/java of a runtime on this machine.
std::filesystem::path java_exe_in(const std::filesystem::path& home);

// Fills `staging` from Mojang (or from Adoptium when Mojang has no runtime), probes it,
// replaces `final_dir` with it and answers the final runtime's probe with `managed`
// set. The caller keeps other installations of the same folder away and removes the
// staging folder after a failure.
Result<JavaInfoView> install_java_runtime(const RuntimeServices& services, std::uint32_t major,
                                          const std::filesystem::path& staging, const CancelToken& token,
                                          const ProgressCallback& progress, const std::filesystem::path& final_dir);

}  // namespace vexa::java
