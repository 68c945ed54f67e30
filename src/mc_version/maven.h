#pragma once
// Maven coordinates and the addresses a library file is fetched from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::mc_version {

// Base addresses of the repositories every library download may fall back to.
inline constexpr std::string_view kMojangLibraries = "https://libraries.minecraft.net";
inline constexpr std::string_view kForgeMaven = "https://maven.minecraftforge.net";
inline constexpr std::string_view kNeoForgeMaven = "https://maven.neoforged.net/releases";
inline constexpr std::string_view kMavenCentral = "https://repo1.maven.org/maven2";

struct MavenCoordinate {
  std::string coordinate;  // as given
  std::string group;
  std::string artifact;
  std::string version;
  std::string classifier;  // empty when none
  std::string extension;   // after the first "@"; "jar" without one
  std::string path;        // repository-relative, '/'-separated

  bool operator==(const MavenCoordinate&) const = default;
};

// group:artifact:version[:classifier][@extension] to its parts and the repository path
// group-as-folders/artifact/version/artifact-version[-classifier].extension. A missing
// part is empty and parts after the fourth are ignored; nothing is refused here.
MavenCoordinate maven_path(std::string_view coordinate);

// None when the coordinate's file may live in the shared "libraries" folder: no part
// carries a separator of its own and the path passes the path rules. Otherwise the
// reason, a lower-case Russian text. Coordinates come from downloaded files.
std::optional<std::string> unsafe_maven_path(const MavenCoordinate& m);

// The addresses to try for a library file, in order and without repeats: its own
// address when, trimmed, it starts with "https://"; then each extra repository; then
// Mojang's library repository, the Forge and NeoForge repositories and Maven Central.
std::vector<std::string> library_url_candidates(std::string_view path, std::optional<std::string_view> own_url,
                                                const std::vector<std::string>& extra_repositories);

}  // namespace vexa::mc_version
