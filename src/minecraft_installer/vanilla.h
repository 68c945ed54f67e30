#pragma once
// A vanilla Minecraft version in the shared game folder: its version file, client jar,
// logging configuration, libraries, asset index and asset objects. Files already in
// place and intact stay; the rest comes from Mojang's servers.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "mc_version/version.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

// Makes version `version_id` complete below `shared` and returns it resolved. `verify`
// compares files already present with their SHA-1 as well (the asset index always is).
// A second call on a complete version reads the version file, checks sizes and makes
// no request. One installation per version at a time in the process.
Result<mc_version::ResolvedVersion> install_vanilla(const std::filesystem::path& shared, std::string_view version_id,
                                                    bool verify, const InstallServices& services);

// Whether an installed version is complete (client jar, libraries, asset index and every
// object of the right size; with `verify`, jar and libraries by SHA-1 too). Never fails,
// never touches the network; a check cut short by cancellation says incomplete.
bool verify_installed_version(const std::filesystem::path& shared, const mc_version::ResolvedVersion& version,
                              bool verify, const CancelToken& token);

// Fetches the missing or damaged ones among `libraries` (the first of each path counts)
// in one batch of 6 workers, trying each library's own address, then `extra_repositories`,
// then the fixed repositories.
Status download_libraries(const std::filesystem::path& shared,
                          const std::vector<mc_version::ResolvedLibrary>& libraries,
                          const std::vector<std::string>& extra_repositories, const std::string& label,
                          ProgressStage stage, bool verify, const InstallServices& services);

// The keep-check of one library file below `shared` (size when known, SHA-1 with
// `verify`: its own, else the one kept beside it).
bool library_intact(const std::filesystem::path& shared, const mc_version::ResolvedLibrary& library, bool verify,
                    const CancelToken& token);

}  // namespace vexa::installer
