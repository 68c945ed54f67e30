/*
 * Publishes a Minecraft version through MojangFixture whose client jar holds the bytes of
 * stand_in_game_jar(), with main class kStandInGameClass, one library, two assets, a natives
 * archive built with the JDK's jar tool and full game and JVM argument lists. It also offers the
 * agent jar on the FakeYggdrasil site together with its SHA-256.
 */
#include "support/stand_in_game.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/java_programs.h"

namespace vexa::test {

namespace fs = std::filesystem;

namespace {

// A natives archive as a version lists it: one library for the game to load.
std::string natives_jar() {
  // cached_jar gets a key and a build callback. The callback stages liblwjgl.so under `work` and
  // packs that folder with `jar --create` into `out`.
  const fs::path jar = cached_jar("natives1\nliblwjgl.so", [](const fs::path& work, const fs::path& out) {
    write_file(work / "stage" / "liblwjgl.so", "native code");
    run_jdk_tool(jdk()->jar, {"--create", "--file", out.string(), "-C", (work / "stage").string(), "."});
  });
  return read_file(jar);
}

}  // namespace

VanillaVersion publish_stand_in_version(MojangFixture& mojang, const std::string& id) {
  VanillaSpec spec;
  spec.id = id;
  spec.libraries = 1;
  spec.assets = 2;
  spec.client_jar = read_file(stand_in_game_jar());
  spec.main_class = kStandInGameClass;
  spec.natives_jar = natives_jar();
  // Besides plain strings, the lists hold rule objects whose "value" is either a string or an
  // array. The ${...} placeholders are kept literally in the version file.
  spec.arguments = nlohmann::ordered_json::parse(R"({
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
             "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
             "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
             {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
              "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-XX:HeapDumpPath=x.heapdump"},
            "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
            "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"]})");
  return mojang.add(spec);
}

std::string stand_in_agent_digest() { return sha256_hex(read_file(stand_in_agent_jar())); }

void offer_stand_in_agent(FakeYggdrasil& ygg, const std::string& digest) {
  const std::string path = kInjectorPath;
  // The description's downloadUrl points back at this same path on the site, and the "?download=1"
  // variant serves the jar's bytes, both with status 200.
  ygg.serve_site(path, {200, nlohmann::json{{"downloadUrl", ygg.site_url() + path}, {"sha256", digest}}.dump()});
  ygg.serve_site(path + "?download=1", {200, read_file(stand_in_agent_jar())});
}

}  // namespace vexa::test
