#pragma once
// The first source of a Java runtime: Mojang's runtime service. The index names, per
// platform and component, the newest build with its Java version; that build's file
// manifest lists every file with its own address, size and SHA-1. Every file is
// downloaded into the staging folder by at most six workers and checked.
#include <cstdint>
#include <filesystem>

#include "error/cancel.h"
#include "error/user_error.h"
#include "java_manager/services.h"

namespace vexa::java {

enum class SourceResult { installed, not_available };

// Installed: every file of the runtime is in `staging`. Not available: Mojang has no
// build of that major for the platform, or its index or manifest cannot be fetched
// (a warning is logged) or read, so another source should be tried. An error ends the
// installation: a file that cannot be fetched or verified, a folder that cannot be
// made, cancellation. What was written stays in `staging` for the caller to remove.
Result<SourceResult> install_mojang_runtime(const RuntimeServices& services, std::uint32_t major,
                                            const std::filesystem::path& staging, const CancelToken& token,
                                            const ProgressCallback& progress);

// The checks a manifest path passes before it is joined to the staging folder: no
// "..", no leading "/", no "\", and the path rules; others are skipped.
bool is_safe_runtime_path(std::string_view path);

}  // namespace vexa::java
