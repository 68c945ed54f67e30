/*
 * Builds, without publishing anything, the VanillaSpec of a version whose client jar holds the
 * bytes of stand_in_game_jar() and whose main class is kStandInGameClass, with one library, two
 * assets, a natives archive and full game and JVM argument lists. The spec is returned as it is
 * for the caller to use.
 */
#include "support/stand_in_version.h"

#include "support/files.h"
#include "support/java_programs.h"

namespace vexa::test {

namespace {

// A natives archive as a version lists it: one library for the game to load.
std::string natives_jar() {
  // The natives archive holds only liblwjgl.so with the text "native code". The JDK's jar tool
  // packs it from a staging folder under `work` into `out`.
  const auto jar = cached_jar("natives1\nliblwjgl.so", [](const std::filesystem::path& work, const std::filesystem::path& out) {
    write_file(work / "stage" / "liblwjgl.so", "native code");
    run_jdk_tool(jdk()->jar, {"--create", "--file", out.string(), "-C", (work / "stage").string(), "."});
  });
  return read_file(jar);
}

}  // namespace

VanillaSpec stand_in_version_spec(std::string id) {
  VanillaSpec spec;
  spec.id = std::move(id);
  spec.libraries = 1;
  spec.assets = 2;
  spec.client_jar = read_file(stand_in_game_jar());
  spec.main_class = kStandInGameClass;
  spec.natives_jar = natives_jar();
  // Argument entries are plain strings or rule objects whose value is a string or an array. The
  // ${...} placeholders stay literal in the spec.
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
  return spec;
}

}  // namespace vexa::test
