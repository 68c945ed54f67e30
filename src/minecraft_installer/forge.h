#pragma once
// Forge and NeoForge from their installer jars, without running the installer itself:
// the modern form (a version file, the profile's libraries and its client processors)
// and the legacy form (the version file inside the profile and a universal jar copied
// out of the installer). The installer jar is checked against the digest its maven
// repository publishes before it is read.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_service/pack_info.h"
#include "error/user_error.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

struct ForgeInstallTarget {
  std::string display_name;    // "Forge 47.2.0", "NeoForge 20.4.80-beta"
  std::string version_id;      // the version id when the installer names none
  std::string full_version;    // Forge's "{mc}-{v}" form (NeoForge: v)
  std::string installer_path;  // repository-relative
  std::filesystem::path installer_file;
  std::vector<std::string> installer_urls;
  std::filesystem::path work_dir;
  std::string repository_base;
};

// Forge's version as its repository names it: "{mc}-{v}-{mc}" for 1.7 and 1.8,
// otherwise "{mc}-{v}"; a loader version that already begins with "{mc}-" is not given
// the game version a second time.
std::string forge_full_version(std::string_view mc, std::string_view loader_version);

// What an installation of `loader` (Forge or NeoForge) over Minecraft `mc` works with.
// Errors: another kind of loader; a version that would not stay one name in the shared
// folders.
Result<ForgeInstallTarget> forge_install_target(const std::filesystem::path& shared, std::string_view mc,
                                                const catalog::Loader& loader);

// Installs the loader into `shared` and returns the id of the version it wrote. `java`
// runs the processors; `verify` compares libraries already present by digest. One
// installation per loader version at a time in the process.
Result<std::string> install_forge(const std::filesystem::path& shared, std::string_view mc,
                                  const std::filesystem::path& java, const catalog::Loader& loader, bool verify,
                                  const InstallServices& services);

}  // namespace vexa::installer
