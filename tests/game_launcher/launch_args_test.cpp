// The game's command line as a pure function, for this machine's descriptor and the
// Windows one, compared whole with lists written out from the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_launcher/launch_args.h"
#include "json/strict.h"
#include "storage/jvm_args.h"

namespace {

using vexa::game::build_launch_args;
using vexa::game::heap_sizes;
using vexa::game::HeapSizes;
using vexa::game::LaunchInputs;
using vexa::game::substitute_launch_vars;
using vexa::mc_version::ResolvedLibrary;
using vexa::mc_version::ResolvedVersion;
using vexa::storage::split_jvm_args;
using Strings = std::vector<std::string>;

// Parses a JSON array literal into the element list that versions use for argument lists; a parse
// failure is reported together with the offending text.
std::vector<vexa::json::Value> entries(const char* text) {
  auto doc = vexa::json::parse_strict(text);
  EXPECT_TRUE(doc) << text;
  return doc->get<std::vector<vexa::json::Value>>();
}

// Builds a library entry with only its path and native flag set, so each case shows exactly what
// the class path takes and what it leaves out.
ResolvedLibrary library(std::string path, bool native = false) {
  ResolvedLibrary lib;
  lib.path = std::move(path);
  lib.native = native;
  return lib;
}

// A Forge-style version over 1.20.1: modern argument lists, a logging client and a
// library listed twice.
ResolvedVersion forge_version() {
  ResolvedVersion v;
  v.id = "1.20.1-forge-47.2.0";
  v.clientVersion = "1.20.1";
  v.mainClass = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  v.type = "release";
  v.assets = "5";
  // The asset index id is what "--assetIndex" receives ("5" in the expected list).
  v.assetIndex.emplace().id = "5";
  vexa::mc_version::LoggingClient logging;
  // The "${path}" here becomes the log config under shared/assets/log_configs, named by the file
  // id. On Windows the expected value keeps backslashes, unlike the slashed paths elsewhere.
  logging.argument = "-Dlog4j.configurationFile=${path}";
  logging.file.id = "client-1.12.xml";
  v.logging.emplace().client = logging;
  // Forge is listed twice, one path is empty and one library is native. The expected class path
  // holds forge once and asm, then the client jar named by clientVersion:
  // versions/1.20.1/1.20.1.jar, not the version id.
  v.libraries = {library("net/minecraftforge/forge/47.2.0/forge-47.2.0.jar"),
                 library("org/ow2/asm/asm/9.5/asm-9.5.jar"),
                 library("net/minecraftforge/forge/47.2.0/forge-47.2.0.jar"), library(""),
                 library("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives.jar", true)};
  // Only the windows rule matches on the Windows x64 descriptor, and none of the three matches on
  // Linux x64. The x86 rule fails on both, which is why os_jvm holds at most the heap-dump switch.
  v.jvmArguments = entries(R"([
    {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
    {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-XX:HeapDumpPath=heapdump"},
    {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
    "-Djava.library.path=${natives_directory}",
    "-Dminecraft.launcher.brand=${launcher_name}",
    "-Dminecraft.launcher.version=${launcher_version}",
    "-cp", "${classpath}",
    "-DlibraryDirectory=${library_directory}",
    "-DmcVersion=${version_name}",
    "-Dsep=${classpath_separator}"])");
  // "${no_such_variable}" must come through untouched. "is_demo_user" is never enabled, so
  // "--demo" is absent, while the custom-resolution group turns on when the window has a size.
  v.gameArguments = entries(R"([
    "--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
    "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
    "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
    "--unknown", "${no_such_variable}",
    {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
    {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
     "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}])");
  return v;
}

// Expectations that differ between the two systems. Argument paths are compared in slashed form
// (shared_slashed), while log_file keeps the system's own separators.
struct Place {
  const vexa::platform::Platform& platform;
  std::string shared, natives, game, jar;
  std::string shared_slashed;  // the shared folder with "/" only
  char sep;                    // of the class path
  Strings os_jvm;              // what the operating-system rules add
  std::string log_file;
};

// A non-ASCII user name in every path checks that the text reaches the command line byte for byte.
Place windows_place() {
  const std::string shared = R"(C:\Users\Игрок\AppData\Roaming\VexaLauncher\gamedata\shared)";
  return Place{vexa::platform::windows_x64_platform(),
               shared,
               shared + R"(\versions\1.20.1-forge-47.2.0\natives)",
               R"(C:\Users\Игрок\AppData\Roaming\VexaLauncher\gamedata\instances\pack)",
               shared + R"(\authlib-injector.jar)",
               "C:/Users/Игрок/AppData/Roaming/VexaLauncher/gamedata/shared",
               ';',
               {"-XX:HeapDumpPath=heapdump"},
               shared + R"(\assets\log_configs\client-1.12.xml)"};
}

// On Linux the slashed and native shared paths are the same string, and no operating-system rule
// adds anything.
Place linux_place() {
  const std::string shared = "/home/player/.local/share/VexaLauncher/gamedata/shared";
  return Place{vexa::platform::linux_x64_platform(),
               shared,
               shared + "/versions/1.20.1-forge-47.2.0/natives",
               "/home/player/.local/share/VexaLauncher/gamedata/instances/pack",
               shared + "/authlib-injector.jar",
               shared,
               ':',
               {},
               shared + "/assets/log_configs/client-1.12.xml"};
}

// Baseline inputs. A budget of 4096 on a 16384 MB machine gives -Xms1024M -Xmx4096M. The padded
// extra arguments split into "-XX:+UseZGC" and "-Dfoo=a b". The dashed UUID reaches "--uuid"
// without dashes.
LaunchInputs inputs(const ResolvedVersion& v, const Place& place) {
  LaunchInputs in{.version = v};
  in.shared_dir = place.shared;
  in.natives_dir = place.natives;
  in.game_dir = place.game;
  in.injector_jar = place.jar;
  in.yggdrasil_url = "https://vexacraft.example/api/yggdrasil";
  in.account = {"Player_alex", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "at-secret-token"};
  in.heap_budget_mb = 4096;
  in.extra_jvm_args = "  -XX:+UseZGC -Dfoo=\"a b\"  ";
  in.window = {1280, 720, true};
  in.join_server = true;
  in.server = vexa::catalog::ServerRef{"Выживание", "survival.vexacraft.example", 25565};
  in.launcher_version = "0.4.5";
  in.total_memory_mb = 16384;
  return in;
}

// Joins the lists in order, so each expected command line reads in the same sections as it is
// built.
Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every TEST_P runs once per Place, on both the Windows and the Linux descriptor.
class CommandLine : public ::testing::TestWithParam<Place> {};

TEST_P(CommandLine, ModernVersionGivesTheWholeListInOrder) {
  const Place& p = GetParam();
  const auto version = forge_version();
  const std::string s = p.shared_slashed;
  const std::string class_path = s + "/libraries/net/minecraftforge/forge/47.2.0/forge-47.2.0.jar" + p.sep + s +
                                 "/libraries/org/ow2/asm/asm/9.5/asm-9.5.jar" + p.sep + s +
                                 "/versions/1.20.1/1.20.1.jar";
  // Order: agent with the auth URL, heap sizes, OS-rule switches, the version's own JVM arguments,
  // the logging argument, the player's extra arguments, then the main class. Dropping "shared" (6
  // characters) from s leaves ".../gamedata/", so "instances/pack" completes the slashed game
  // directory. The port is left off because it is 25565.
  const Strings expected = concat({
      {"-javaagent:" + p.jar + "=https://vexacraft.example/api/yggdrasil", "-Xms1024M", "-Xmx4096M"},
      p.os_jvm,
      {"-Djava.library.path=" + s + "/versions/1.20.1-forge-47.2.0/natives", "-Dminecraft.launcher.brand=VexaLauncher",
       "-Dminecraft.launcher.version=0.4.5", "-cp", class_path, "-DlibraryDirectory=" + s + "/libraries",
       "-DmcVersion=1.20.1", std::string("-Dsep=") + p.sep, "-Dlog4j.configurationFile=" + p.log_file,
       // the version names its own library folder; the player's GC choice drops the defaults
       "-XX:+UseZGC", "-Dfoo=a b", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
      {"--username",
       "Player_alex",
       "--version",
       "1.20.1-forge-47.2.0",
       "--gameDir",
       s.substr(0, s.size() - 6) + "instances/pack",
       "--assetsDir",
       s + "/assets",
       "--assetIndex",
       "5",
       "--uuid",
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
       "--accessToken",
       "at-secret-token",
       "--userType",
       "mojang",
       "--versionType",
       "release",
       "--unknown",
       "${no_such_variable}",
       "--width",
       "1280",
       "--height",
       "720",
       "--fullscreen",
       "--quickPlayMultiplayer",
       "survival.vexacraft.example"},
  });
  // Compared as a whole list, so any extra, missing or reordered token fails.
  EXPECT_EQ(build_launch_args(inputs(version, p), p.platform), expected);
}

// A version with only minecraftArguments: tabs and double spaces separate tokens,
// "${auth_session}" takes the access token and "${game_assets}" becomes assets/virtual/legacy.
TEST_P(CommandLine, LegacyVersionGetsTheLaunchersOwnClassPathAndDefaults) {
  const Place& p = GetParam();
  ResolvedVersion v;
  v.id = v.clientVersion = "1.12.2";
  v.mainClass = "net.minecraft.client.main.Main";
  v.type = "release";
  v.assets = "1.12";
  v.minecraftArguments = "--username ${auth_player_name}  --session ${auth_session}\t--assetsDir ${game_assets}";
  v.libraries = {library("com/mojang/authlib/1.5.25/authlib-1.5.25.jar")};
  // A budget of 300 is raised to 512 for both heap sizes. Blank extra arguments leave the G1
  // defaults in place. Width 0 without full screen adds no window arguments.
  auto in = inputs(v, p);
  in.extra_jvm_args = "   ";
  in.window = {0, 720, false};
  in.heap_budget_mb = 300;
  const std::string s = p.shared_slashed;
  const Strings expected = {
      "-javaagent:" + p.jar + "=https://vexacraft.example/api/yggdrasil",
      "-Xms512M",
      "-Xmx512M",
      "-Djava.library.path=" + s + "/versions/1.20.1-forge-47.2.0/natives",
      "-cp",
      s + "/libraries/com/mojang/authlib/1.5.25/authlib-1.5.25.jar" + p.sep + s + "/versions/1.12.2/1.12.2.jar",
      "-DlibraryDirectory=" + p.shared + (p.sep == ';' ? "\\" : "/") + "libraries",
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:+UseG1GC",
      "-XX:G1NewSizePercent=20",
      "-XX:G1ReservePercent=20",
      "-XX:MaxGCPauseMillis=50",
      "-XX:G1HeapRegionSize=32M",
      "net.minecraft.client.main.Main",
      "--username",
      "Player_alex",
      "--session",
      "at-secret-token",
      "--assetsDir",
      s + "/assets/virtual/legacy",
      "--server",
      "survival.vexacraft.example",
      "--port",
      "25565",
  };
  EXPECT_EQ(build_launch_args(in, p.platform), expected);
}

// The parameter is named by its class path separator: ';' is Windows, anything else Linux.
INSTANTIATE_TEST_SUITE_P(BothSystems, CommandLine, ::testing::Values(windows_place(), linux_place()),
                         [](const auto& info) { return info.param.sep == ';' ? "windows" : "linux"; });

TEST(CommandLine, WindowSizeAndServerJoinFollowTheVersionAndTheSettings) {
  const auto& platform = vexa::platform::linux_x64_platform();
  ResolvedVersion legacy;
  legacy.id = legacy.clientVersion = "1.7.10";
  legacy.mainClass = "Main";
  legacy.minecraftArguments = "--demo";
  // Mutates the captured legacy version and returns only the arguments after the main class
  // "Main". A later change to minecraftArguments therefore applies to every call that follows.
  auto tail = [&](const std::string& mc, std::optional<std::uint16_t> port, bool join, vexa::game::GameWindow window) {
    legacy.clientVersion = mc;
    auto in = inputs(legacy, linux_place());
    in.extra_jvm_args.reset();
    in.server->port = port;
    in.join_server = join;
    in.window = window;
    auto args = build_launch_args(in, platform);
    return Strings(std::find(args.begin(), args.end(), "Main") + 1, args.end());
  };
  // From 1.20 a joined server becomes "--quickPlayMultiplayer". The port is appended only when it
  // differs from 25565, as 25570 shows in the next case.
  EXPECT_EQ(tail("1.20.1", 25565, true, {0, 0, false}),
            (Strings{"--demo", "--quickPlayMultiplayer", "survival.vexacraft.example"}));
  EXPECT_EQ(tail("1.21", 25570, true, {0, 0, false}),
            (Strings{"--demo", "--quickPlayMultiplayer", "survival.vexacraft.example:25570"}));
  // Older versions take "--server" and "--port", with 25565 filled in when the server names no
  // port.
  EXPECT_EQ(tail("1.12.2", std::nullopt, true, {0, 0, false}),
            (Strings{"--demo", "--server", "survival.vexacraft.example", "--port", "25565"}));
  // Neither 1.5.2 nor "1.20-pre1" gets join arguments, and with join_server false no version does.
  EXPECT_EQ(tail("1.5.2", 25565, true, {0, 0, false}), (Strings{"--demo"}));
  EXPECT_EQ(tail("1.20-pre1", 25565, true, {0, 0, false}), (Strings{"--demo"}));
  EXPECT_EQ(tail("1.20.1", 25565, false, {0, 0, false}), (Strings{"--demo"}));
  // Old versions take the window size after their own arguments; full screen once.
  EXPECT_EQ(tail("1.5.2", 25565, false, {854, 480, true}),
            (Strings{"--demo", "--width", "854", "--height", "480", "--fullscreen"}));
  // The version already passes "--fullscreen", so a full-screen window adds none of its own. Zero
  // width and height add no size.
  legacy.minecraftArguments = "--fullscreen";
  EXPECT_EQ(tail("1.5.2", 25565, false, {0, 0, true}), (Strings{"--fullscreen"}));
}

// With width 0 the resolution variables are still filled: the width becomes 320 and the height
// stays 720. The feature-gated "--width" is not appended, so the filled template is the last
// argument.
TEST(CommandLine, SmallWindowStillFillsTheResolutionVariables) {
  ResolvedVersion v = forge_version();
  auto in = inputs(v, linux_place());
  in.window = {0, 720, false};
  in.join_server = false;
  v.gameArguments = entries(R"(["${resolution_width}x${resolution_height}",
    {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}], "value": "--width"}])");
  auto args = build_launch_args(in, vexa::platform::linux_x64_platform());
  EXPECT_EQ(args.back(), "320x720");
}

// The version's own "-DlibraryDirectory=" wins and the player's is removed, leaving exactly one.
TEST(CommandLine, PlayersLibraryDirectoryIsDroppedWhenTheVersionSetsOne) {
  ResolvedVersion v = forge_version();
  auto in = inputs(v, linux_place());
  in.extra_jvm_args = "-DlibraryDirectory=/elsewhere -XX:+UseZGCx";
  auto args = build_launch_args(in, vexa::platform::linux_x64_platform());
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const auto& a) { return a.starts_with("-DlibraryDirectory="); }),
            1);
  // "-XX:+UseZGCx" is no garbage collector switch: the defaults stay.
  EXPECT_NE(std::find(args.begin(), args.end(), "-XX:+UseG1GC"), args.end());
  // The unrecognised switch is still passed through unchanged.
  EXPECT_NE(std::find(args.begin(), args.end(), "-XX:+UseZGCx"), args.end());
}

// Setting a hosts file adds only "-Djdk.net.hosts.file=" at index 1, right after the agent; the
// rest of the list is unchanged.
TEST(CommandLine, NameFileFollowsTheAgentWhenThereIsOne) {
  const ResolvedVersion v = forge_version();
  auto in = inputs(v, linux_place());
  auto without = build_launch_args(in, vexa::platform::linux_x64_platform());
  in.hosts_file = "/data/instances/pack/.vexalauncher/hosts";
  auto with = build_launch_args(in, vexa::platform::linux_x64_platform());
  ASSERT_EQ(with.size(), without.size() + 1);
  EXPECT_EQ(with[1], "-Djdk.net.hosts.file=/data/instances/pack/.vexalauncher/hosts");
  with.erase(with.begin() + 1);
  EXPECT_EQ(with, without);
}

TEST(HeapSizes, FollowTheBudgetWithinTheMachine) {
  struct Case {
    std::uint32_t budget;
    std::uint64_t total;
    HeapSizes expected;
  };
  // 512 MB is the floor for both sizes. A budget of 4096 raises -Xms to 1024. -Xmx is capped at
  // the machine total minus 1024: 16384 gives 15360 and 2048 gives 1024.
  for (const auto& c : std::vector<Case>{{300, 16384, {512, 512}},
                                         {0, 16384, {512, 512}},
                                         {700, 16384, {512, 700}},
                                         {4096, 16384, {1024, 4096}},
                                         {32768, 16384, {1024, 15360}},
                                         {8192, 2048, {512, 1024}}}) {
    EXPECT_EQ(heap_sizes(c.budget, c.total), c.expected) << c.budget << " of " << c.total;
  }
}

TEST(ExtraJvmArgs, AreSplitLikeAShellWould) {
  struct Case {
    const char* text;
    Strings tokens;
  };
  for (const auto& c : std::vector<Case>{
           {"", {}},
           {"   \t ", {}},
           {"-XX:+UseZGC -Dfoo=\"a b\"", {"-XX:+UseZGC", "-Dfoo=a b"}},
           {R"(a\ b)", {"a b"}},
           {R"(C:\Java)", {R"(C:\Java)"}},
           {R"("")", {""}},
           {R"(x "" y)", {"x", "", "y"}},
           {R"('it''s' "q\"uote" "b\\s" "c\d")", {"its", "q\"uote", R"(b\s)", R"(c\d)"}},
           {R"(\"lit\' end\)", {"\"lit'", R"(end\)"}},
           {"\"unclosed  tail", {"unclosed  tail"}},
           {"a\u00a0b\u3000c", {"a", "b", "c"}},
           {"-Dname=Игрок", {"-Dname=Игрок"}},
       }) {
    EXPECT_EQ(split_jvm_args(c.text), c.tokens) << c.text;
  }
}

// One pass only: b's value "${a}" is inserted as text and not expanded again. An empty value
// erases its variable, an unknown "${d}" stays, and an unterminated "${a" is left as it is. In
// "${${a}}" only the complete inner "${a}" is replaced, giving "${1}".
TEST(LaunchVars, AreReplacedOnceAndUnknownOnesStay) {
  const vexa::game::LaunchVars vars{{"a", "1"}, {"b", "${a}"}, {"c", ""}};
  EXPECT_EQ(substitute_launch_vars("${a}-${b}-${c}-${d}-${a", vars), "1-${a}--${d}-${a");
  EXPECT_EQ(substitute_launch_vars("${${a}}", vars), "${1}");
}

}  // namespace
