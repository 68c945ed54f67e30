#pragma once
// The remote sources of the installers that the version model does not already name
// (Mojang's library repository and asset store, the Forge and NeoForge repositories
// live in mc_version).
#include <string_view>

namespace vexa::installer {

inline constexpr std::string_view kVersionManifestUrl =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr std::string_view kFabricMeta = "https://meta.fabricmc.net";
inline constexpr std::string_view kFabricMaven = "https://maven.fabricmc.net";

}  // namespace vexa::installer
