#pragma once
// Vanilla Minecraft versions made up at test time and published on the fake network as
// Mojang publishes them: the version manifest, version files, client jars, libraries,
// asset indexes and objects, and the logging configuration, each under its real host.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_network.h"

namespace vexa::test {

inline constexpr const char* kManifestUrl = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

struct VanillaSpec {
  std::string id = "1.20.1";
  std::size_t libraries = 3;
  std::size_t assets = 12;
  std::size_t asset_size = 64;
  // Two versions with the same seed share their asset objects; 0 gives fresh ones.
  std::uint64_t asset_seed = 0;
  std::uint32_t java_major = 17;
  bool logging = true;
  bool client = true;
  // Raw entries added to the asset index's objects (name to {"hash","size"}).
  nlohmann::json extra_objects = nlohmann::json::object();
  // The game itself: the client jar's bytes (random ones when none), its main class and
  // its "arguments" ({"game": [...], "jvm": [...]}; a short pair when none).
  std::optional<std::string> client_jar{};
  std::string main_class = "net.minecraft.client.main.Main";
  std::optional<nlohmann::ordered_json> arguments{};
  // A natives library (org.lwjgl:lwjgl-natives) with these archive bytes for Linux and
  // Windows, when given.
  std::optional<std::string> natives_jar{};
};

// One published file and where the installer puts it below the shared folder.
struct PublishedFile {
  std::string url;
  std::string relative;  // "/"-separated below the shared folder
  std::string body;
};

struct VanillaVersion {
  std::string id;
  std::string version_url;
  nlohmann::ordered_json version_json;
  std::string asset_index_id;
  // Every file the installation fetches after the version file: client jar, logging
  // configuration, libraries, asset index and the (distinct) asset objects.
  std::vector<PublishedFile> files;
  std::size_t object_count = 0;
};

class MojangFixture {
 public:
  explicit MojangFixture(FakeNetwork& net) : net_(net) {}

  // Makes the version, serves its files and lists it in the served manifest.
  VanillaVersion add(const VanillaSpec& spec);
  // Serves the manifest again with every version added so far.
  void serve_manifest();

 private:
  FakeNetwork& net_;
  std::vector<std::pair<std::string, std::string>> listed_;  // id, url, sha1 in manifest order
  std::vector<std::string> listed_sha1_;
  std::uint64_t seed_ = 1;
};

// A library published in a maven repository: its coordinate, path, bytes and the
// "{url}.sha1" beside it.
struct MavenArtifact {
  std::string name;
  std::string path;
  std::string body;
};
// Serves `artifact` (and its ".sha1" unless told not to) below `repository`.
void publish_artifact(FakeNetwork& net, const std::string& repository, const MavenArtifact& artifact,
                      bool with_sha1 = true);
MavenArtifact make_artifact(const std::string& name, std::string body);

// A Fabric loader as its metadata service and maven publish it: the profile for
// `mc` (the loader's library with its digest and size, two more by name and repository
// only) and the three libraries with their ".sha1". Returns the profile.
nlohmann::ordered_json publish_fabric(FakeNetwork& net, const std::string& mc, const std::string& loader);
std::string fabric_profile_url(const std::string& mc, const std::string& loader);

}  // namespace vexa::test
