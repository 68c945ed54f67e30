#pragma once
// Fabric needs no installer run: its metadata service publishes the loader's profile (a
// version file that inherits from the vanilla version), which is stored under the
// Fabric id and whose libraries are fetched.
#include <filesystem>
#include <string>
#include <string_view>

#include "error/user_error.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

// "{mc}-fabric{loader}", e.g. 1.20.1-fabric0.15.7.
std::string fabric_version_id(std::string_view mc, std::string_view loader_version);

// Stores the profile (a stored one that reads as a version file is reused without a
// request), loads it and fetches its libraries. Returns the Fabric id.
Result<std::string> install_fabric(const std::filesystem::path& shared, std::string_view mc,
                                   std::string_view loader_version, bool verify, const InstallServices& services);

}  // namespace vexa::installer
