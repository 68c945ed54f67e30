#pragma once
// Everything an instance runs on besides its own files: the Minecraft version its
// manifest names, the mod loader over it and a Java runtime of the major both need.
// ensure_runtime makes all three ready and leaves "runtime.json" in the instance, so
// that the next call, when nothing changed and everything is still there, returns at
// once without any request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_service/manifest.h"
#include "catalog_service/pack_info.h"
#include "error/user_error.h"
#include "java_manager/java_info.h"
#include "java_manager/java_selection.h"
#include "mc_version/version.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

// "runtime.json" in the instance's ".vexalauncher": what the last full provisioning
// prepared. Every key is required when read; it is written in this order.
struct RuntimeMarker {
  std::uint32_t schemaVersion = 1;
  std::string versionId;
  std::string minecraft;
  catalog::Loader loader;
  std::uint32_t javaMajor = 0;
  std::string javaPath;

  bool operator==(const RuntimeMarker&) const = default;
  static json::ReadResult<RuntimeMarker> read_json(const json::Value& v);
};
nlohmann::ordered_json to_json(const RuntimeMarker& marker);

// instance/.vexalauncher/runtime.json
std::filesystem::path runtime_marker_path(const std::filesystem::path& instance_dir);

struct PreparedRuntime {
  mc_version::ResolvedVersion version;  // the final version (vanilla, Fabric, Forge or NeoForge), resolved
  java::JavaInfoView java;              // the Java to start the game with
  std::filesystem::path shared_root;    // install_root/shared
  std::string version_id;               // the final version's id
};

// Makes the manifest's Minecraft version, loader and Java ready below `install_root`
// ("shared" and "runtimes") for the instance at `instance_dir`.
//   java_override: the Java the player chose for the pack and where; absent, or a blank
//     path, means the launcher chooses (and downloads one when none fits);
//   full_verify: files already present are compared by SHA-1 too.
// The fast path (a matching "runtime.json" whose version loads, whose Java answers with
// the required major and whose files are all there) reports nothing and sends nothing.
// Otherwise: vanilla, Java, loader, a final completeness check with one repair pass,
// then a new "runtime.json". Progress goes to the services' callback with the
// installers' stages; the services' token cancels every step.
Result<PreparedRuntime> ensure_runtime(const std::filesystem::path& install_root,
                                       const std::filesystem::path& instance_dir,
                                       std::optional<java::JavaOverride> java_override,
                                       const catalog::ManifestJson& manifest, bool full_verify,
                                       const InstallServices& services);

}  // namespace vexa::installer
