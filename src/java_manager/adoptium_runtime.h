#pragma once
// The second source of a Java runtime: the newest Eclipse Temurin JRE of a major from
// the Adoptium API, one archive checked by its size and SHA-256 and unpacked into the
// staging folder without its top folder.
#include <cstdint>
#include <filesystem>

#include "error/cancel.h"
#include "error/user_error.h"
#include "java_manager/services.h"

namespace vexa::java {

// The archive lies beside the staging folder as ".download-java-{major}.{zip|tar.gz}"
// while it is fetched and unpacked; it is removed once unpacked, and kept after a
// failure so that the next attempt resumes it.
Status install_adoptium_runtime(const RuntimeServices& services, std::uint32_t major,
                                const std::filesystem::path& staging, const CancelToken& token,
                                const ProgressCallback& progress);

// Zip when the link, or else the name, ends with ".zip" (letter case counts); a
// gzip-compressed tar otherwise.
bool is_zip_package(std::string_view link, const std::optional<std::string>& name);

}  // namespace vexa::java
