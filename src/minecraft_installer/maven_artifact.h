#pragma once
// A maven artifact that is about to run (a processor's jar or class-path entry) made
// present in the shared libraries, checked against a digest before it may stay or
// count as fetched.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

// `coordinate` is trimmed and stripped of its square brackets; its file lies below
// `shared`'s libraries. The digest is `known_sha1` (what the install profile gives),
// else the one kept beside the file, else the one the repository publishes. A file
// already there stays only when it has that digest; otherwise it is fetched from the
// candidates (`extra_repositories` first, then the fixed repositories) and must have
// it. No digest to be found is an error: the artifact is never used unchecked.
Result<std::filesystem::path> ensure_maven_artifact(const std::filesystem::path& shared, std::string_view coordinate,
                                                    const std::vector<std::string>& extra_repositories,
                                                    std::string_view known_sha1, const InstallServices& services);

}  // namespace vexa::installer
