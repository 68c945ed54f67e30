/*
 * Checks load_version, which reads versions/<id>/<id>.json under a root folder and follows
 * inheritsFrom to each parent. It merges the chain into one ResolvedVersion and resolves its
 * libraries for a platform. It refuses cycles, missing or broken files, and ids or names that
 * would leave their folders. SharedRoot gives each test its own temporary root, writes files where
 * version_json_path points and deletes the tree when destroyed, so it must outlive every load that
 * reads from it. PublicVersionFiles loads fixture files of the public format from the source tree
 * instead, and its helpers split resolved libraries into class path and natives for comparison.
 */
#include "mc_version/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "mc_version/manifest.h"
#include "mc_version/rules.h"

namespace vexa::mc_version {
namespace {

namespace fs = std::filesystem;

// Host descriptions for the platform argument; library resolution differs between the two.
const auto& windows = platform::windows_x64_platform();
const auto& linux = platform::linux_x64_platform();

class SharedRoot {
 public:
  // Creates a randomly suffixed folder in the system temp directory, so concurrently running test
  // processes are unlikely to share one.
  SharedRoot() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("vexa-mc-version-" + std::to_string(rd()));
    fs::create_directories(root_);
  }
  // Removal uses the error_code overload, so a failure to delete never throws from the destructor.
  ~SharedRoot() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Copies are deleted because each copy's destructor would remove the same folder.
  SharedRoot(const SharedRoot&) = delete;
  SharedRoot& operator=(const SharedRoot&) = delete;

  const fs::path& path() const { return root_; }

  // Writes text where load_version looks for the id, creating the version folder first; binary
  // mode writes the bytes unchanged, without newline translation.
  void write(const std::string& id, const std::string& text) const {
    const fs::path file = version_json_path(root_, id);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  fs::path root_;
};

// Lists the coordinates of the resolved libraries in result order, for compact order checks.
std::vector<std::string> coordinates(const ResolvedVersion& v) {
  std::vector<std::string> out;
  for (const auto& lib : v.libraries) out.push_back(lib.coordinate);
  return out;
}

TEST(VersionJsonPath, JoinsVersionsIdAndFileName) {
  // Root "/s" and id 1.20.1 give the versions folder, then a folder named after the id, then a
  // file named after the id with .json.
  EXPECT_EQ(version_json_path("/s", "1.20.1"), fs::path("/s/versions/1.20.1/1.20.1.json"));
}

TEST(LoadVersion, RootFileAloneGivesItsOwnValues) {
  SharedRoot root;
  root.write("1.0", R"({"id":"1.0","mainClass":"M","assets":"legacy"})");
  // A file without a parent keeps its own values. clientVersion defaults to its id and type to
  // release, and absent optional records stay absent.
  auto v = load_version(root.path(), "1.0", linux);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "1.0");
  EXPECT_EQ(v->clientVersion, "1.0");
  EXPECT_EQ(v->type, "release");
  EXPECT_EQ(v->assets, "legacy");
  EXPECT_FALSE(v->minecraftArguments || v->assetIndex || v->logging || v->javaVersion);
}

TEST(LoadVersion, ChildrenOverrideAndAppendAsTheyShould) {
  SharedRoot root;
  root.write("base", R"({
    "id": "base", "clientVersion": "1.20.1", "mainClass": "Base", "type": "snapshot",
    "assets": "5", "minecraftArguments": "--old",
    "arguments": {"game": ["g-base"], "jvm": ["j-base"]},
    "downloads": {"client": {"url": "base-client"}, "server": {"url": "base-server"}},
    "logging": {"client": {"argument": "-Dlog=${path}", "file": {"id": "client.xml", "url": "u"}}},
    "javaVersion": {"majorVersion": 17},
    "assetIndex": {"id": "5", "sha1": "abc", "size": 1, "url": "u"}
  })");
  root.write("middle", R"({
    "id": "middle", "inheritsFrom": "base", "clientVersion": "ignored", "mainClass": "",
    "type": "", "assets": "", "minecraftArguments": "",
    "arguments": {"game": ["g-middle"]},
    "downloads": {"client": {"url": "middle-client"}},
    "logging": {}
  })");
  root.write("child", R"({
    "id": "child", "inheritsFrom": "middle", "mainClass": "Child",
    "arguments": {"jvm": ["j-child"]}, "javaVersion": {"majorVersion": 21}
  })");
  // Chain child, middle, base, traced: mainClass comes from child. Middle's empty mainClass, type
  // and assets do not override base, but its empty minecraftArguments does. clientVersion is
  // base's, and middle's own value is ignored.
  auto v = load_version(root.path(), "child", linux);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->id, "child");
  EXPECT_EQ(v->clientVersion, "1.20.1");
  EXPECT_EQ(v->mainClass, "Child");
  EXPECT_EQ(v->type, "snapshot");
  EXPECT_EQ(v->assets, "5");
  EXPECT_EQ(v->minecraftArguments, "");
  // Argument lists are appended from parent to child, each file adding only the lists it gives.
  EXPECT_EQ(v->gameArguments, (std::vector<json::Value>{"g-base", "g-middle"}));
  EXPECT_EQ(v->jvmArguments, (std::vector<json::Value>{"j-base", "j-child"}));
  // downloads merge by key: middle's client wins over base's, and base's server stays.
  EXPECT_EQ(v->downloads.at("client").url, "middle-client");
  EXPECT_EQ(v->downloads.at("server").url, "base-server");
  // An empty logging object in middle leaves base's client logging in place, and child's
  // javaVersion replaces base's.
  ASSERT_TRUE(v->logging && v->logging->client);
  EXPECT_EQ(v->logging->client->file.id, "client.xml");
  EXPECT_EQ(v->javaVersion->majorVersion, 21u);
  EXPECT_EQ(v->assetIndex->id, "5");

  // "replace" makes a child's lists the only ones; a list it does not give is empty.
  root.write("replacing", R"({"id":"replacing","inheritsFrom":"base","replace":true,
                              "arguments":{"game":["g-only"]}})");
  auto r = load_version(root.path(), "replacing", linux);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->gameArguments, (std::vector<json::Value>{"g-only"}));
  EXPECT_TRUE(r->jvmArguments.empty());
  // Fields outside the lists are still inherited: mainClass is base's.
  EXPECT_EQ(r->mainClass, "Base");
  // Without "arguments", "replace" changes nothing.
  root.write("replace-alone", R"({"id":"replace-alone","inheritsFrom":"base","replace":true})");
  auto a = load_version(root.path(), "replace-alone", linux);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->gameArguments, (std::vector<json::Value>{"g-base"}));
}

TEST(LoadVersion, LibrariesMergeByGroupArtifactAndClassifier) {
  SharedRoot root;
  root.write("parent", R"({"id":"parent","mainClass":"M","libraries":[
    {"name":"g:first:1"},
    {"name":"g:replaced:1"},
    {"name":"n:nat:1","natives":{"linux":"natives-linux","windows":"natives-windows"}},
    {"name":"g:cls:1:natives-linux"},
    {"name":"g:last:1"},
    {"name":"g:first:2"}
  ]})");
  root.write("child", R"({"id":"child","inheritsFrom":"parent","libraries":[
    {"name":"n:nat:2","natives":{"linux":"natives-linux","windows":"natives-windows"}},
    {"name":"g:new:1"},
    {"name":"g:replaced:2"},
    {"name":"g:cls:1:natives-windows"},
    {"name":"g:cls:1"}
  ]})");
  auto v = load_version(root.path(), "child", linux);
  ASSERT_TRUE(v) << v.error().text();
  // Libraries merge by group, artifact and classifier. A later entry with the same key takes the
  // place of the earlier one, even within the parent: first:2 sits where first:1 was and
  // replaced:2 where replaced:1. Entries with different classifiers stay separate, and the
  // name-classified natives-windows jar is an ordinary library here. The child's new entries
  // follow the parent's, and the native n:nat:2 comes last with the platform classifier appended.
  EXPECT_EQ(coordinates(*v),
            (std::vector<std::string>{"g:first:2", "g:replaced:2", "g:cls:1:natives-linux", "g:last:1", "g:new:1",
                                      "g:cls:1:natives-windows", "g:cls:1", "n:nat:2:natives-linux"}));
  EXPECT_TRUE(v->libraries.back().native);
  auto w = load_version(root.path(), "child", windows);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->libraries.back().coordinate, "n:nat:2:natives-windows");
}

TEST(LoadVersion, ChainFailures) {
  SharedRoot root;
  // Each file breaks one rule: a file naming itself as parent, or a pair naming each other, a
  // parent with no file, a parent with broken JSON, an empty mainClass, or invalid UTF-8. Others
  // nest too deeply, or give an id, client version, asset index, logging file, asset name or
  // library name that would leave its folder.
  root.write("self", R"({"id":"self","inheritsFrom":"self","mainClass":"M"})");
  root.write("a", R"({"id":"a","inheritsFrom":"b","mainClass":"M"})");
  root.write("b", R"({"id":"b","inheritsFrom":"a"})");
  root.write("orphan", R"({"id":"orphan","inheritsFrom":"gone","mainClass":"M"})");
  root.write("broken", R"({"id":"broken","mainClass":"M","libraries":[{}]})");
  root.write("child-of-broken", R"({"id":"child-of-broken","inheritsFrom":"broken"})");
  root.write("no-main", R"({"id":"no-main","mainClass":""})");
  root.write("bad-utf8", "{\"id\":\"\xc3\x28\",\"mainClass\":\"M\"}");
  root.write("bad-parent-id", R"({"id":"bad-parent-id","inheritsFrom":"../../etc","mainClass":"M"})");
  root.write("bad-own-id", R"({"id":"..","mainClass":"M"})");
  root.write("bad-client", R"({"id":"bad-client","clientVersion":"a/b","mainClass":"M"})");
  root.write("bad-index", R"({"id":"bad-index","mainClass":"M",
                              "assetIndex":{"id":"../x","sha1":"s","size":1,"url":"u"}})");
  root.write("bad-log", R"({"id":"bad-log","mainClass":"M",
                            "logging":{"client":{"argument":"a","file":{"id":"..\\x","url":"u"}}}})");
  root.write("bad-assets", R"({"id":"bad-assets","mainClass":"M","assets":"/abs"})");
  root.write("bad-lib", R"({"id":"bad-lib","mainClass":"M","libraries":[{"name":"g:..:1"}]})");
  // Worked number: the text before the 50000 brackets is 60 characters long and already opens
  // three levels. So the first extra bracket, at column 61, is level 4, and level 513, the first
  // beyond 512, falls at column 570, the column the expected message names.
  root.write("deep-arguments", R"({"id":"deep-arguments","mainClass":"M","arguments":{"game":[)" +
                                   std::string(50000, '[') + std::string(50000, ']') + "]}}");
  const auto versions = root.path() / "versions";
  struct Case {
    const char* id;
    const char* title;
    std::string message;  // exact, or a prefix when it ends in "*"
  };
  // A cycle is reported with the requested id as its message. A missing file, whether requested or
  // a parent, names the full path that was expected. A parse error is prefixed with the failing
  // file's path, even when that file is a parent. The ids "../outside" and "" are refused as
  // unsafe rather than reported as missing.
  const Case cases[] = {
      {"self", "Циклическая зависимость версий", "self"},
      {"a", "Циклическая зависимость версий", "a"},
      {"orphan", "Отсутствует описание версии",
       "Не найден файл версии " + (versions / "gone" / "gone.json").string() + "."},
      {"missing", "Отсутствует описание версии",
       "Не найден файл версии " + (versions / "missing" / "missing.json").string() + "."},
      {"child-of-broken", "Повреждённый JSON версии",
       (versions / "broken" / "broken.json").string() + ": нет обязательного поля «libraries[0].name»"},
      {"bad-utf8", "Повреждённый JSON версии", (versions / "bad-utf8" / "bad-utf8.json").string() + ": *"},
      {"deep-arguments", "Повреждённый JSON версии",
       (versions / "deep-arguments" / "deep-arguments.json").string() +
           ": строка 1, столбец 570: вложенность глубже 512 уровней"},
      {"no-main", "Некорректное описание версии", "Отсутствует mainClass в no-main"},
      {"bad-parent-id", "Небезопасный путь в описании версии", "Идентификатор версии «../../etc»: *"},
      {"../outside", "Небезопасный путь в описании версии", "Идентификатор версии «../outside»: *"},
      {"", "Небезопасный путь в описании версии", "Идентификатор версии «»: *"},
      {"bad-own-id", "Небезопасный путь в описании версии", "Идентификатор версии «..»: *"},
      {"bad-client", "Небезопасный путь в описании версии", "Идентификатор версии «a/b»: *"},
      {"bad-index", "Небезопасный путь в описании версии", "Индекс ресурсов «../x»: *"},
      {"bad-log", "Небезопасный путь в описании версии", "Файл настроек журнала «..\\x»: *"},
      {"bad-assets", "Небезопасный путь в описании версии", "Набор ресурсов «/abs»: *"},
      {"bad-lib", "Небезопасный путь библиотеки", "Библиотека «g:..:1»: *"},
  };
  for (const auto& c : cases) {
    auto v = load_version(root.path(), c.id, linux);
    ASSERT_FALSE(v) << c.id;
    EXPECT_EQ(v.error().code, ErrorCode::minecraft_install) << c.id;
    EXPECT_EQ(v.error().title, c.title) << c.id;
    // None of these failures carries a hint.
    EXPECT_FALSE(v.error().hint) << c.id;
    // A message ending in '*' is compared as a prefix with the star removed; any other message is
    // compared whole.
    if (c.message.ends_with('*'))
      EXPECT_TRUE(v.error().message.starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.id << ": " << v.error().message;
    else EXPECT_EQ(v.error().message, c.message) << c.id;
  }
}

// Version files of the game's public format: a current release with rules and
// classifier natives, an old one with one-line arguments and natives maps, and a loader
// profile on top of the current release.
class PublicVersionFiles : public ::testing::Test {
 protected:
  // Fixtures sit under the source tree named by VEXA_SOURCE_DIR, or under the working directory
  // when that variable is unset.
  fs::path shared() const {
    const char* source = std::getenv("VEXA_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/mc_version/fixtures";
  }

  // Class-path entries are the paths of non-native libraries in resolved order; natives() collects
  // the rest, so each resolved library lands in exactly one of the two lists.
  static std::vector<std::string> class_path(const ResolvedVersion& v) {
    std::vector<std::string> out;
    for (const auto& lib : v.libraries)
      if (!lib.native) out.push_back(lib.path);
    return out;
  }
  static std::vector<std::string> natives(const ResolvedVersion& v) {
    std::vector<std::string> out;
    for (const auto& lib : v.libraries)
      if (lib.native) out.push_back(lib.path);
    return out;
  }
};

TEST_F(PublicVersionFiles, CurrentReleaseOnLinuxAndWindows) {
  auto v = load_version(shared(), "1.20.1", linux);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->mainClass, "net.minecraft.client.main.Main");
  EXPECT_EQ(v->assetIndex->id, "5");
  EXPECT_EQ(v->javaVersion->majorVersion, 17u);
  EXPECT_EQ(v->logging->client->argument, "-Dlog4j.configurationFile=${path}");
  EXPECT_EQ(client_download(v->downloads)->size, 23028853u);
  const std::vector<std::string> common = {
      "com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar",
      "com/google/code/gson/gson/2.10/gson-2.10.jar",
      "com/google/guava/guava/31.1-jre/guava-31.1-jre.jar",
      "com/mojang/authlib/4.0.43/authlib-4.0.43.jar",
      "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
  };
  // On Linux this release's natives-linux classifier jars are ordinary class-path libraries rather
  // than natives, so the natives list is empty.
  auto expected = common;
  expected.insert(expected.end(), {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                   "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar",
                                   "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-linux.jar"});
  EXPECT_EQ(class_path(*v), expected);
  EXPECT_TRUE(natives(*v).empty());

  auto w = load_version(shared(), "1.20.1", windows);
  ASSERT_TRUE(w) << w.error().text();
  // On Windows the class path carries two Windows classifier jars in place of the Linux one, and
  // the shared libraries are unchanged.
  expected = common;
  expected.insert(expected.end(), {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
                                   "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows-x86.jar",
                                   "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar",
                                   "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-windows.jar"});
  EXPECT_EQ(class_path(*w), expected);

  const std::vector<std::string> jvm_tail = {"-Djava.library.path=${natives_directory}",
                                             "-Djna.tmpdir=${natives_directory}",
                                             "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",
                                             "-Dio.netty.native.workdir=${natives_directory}",
                                             "-Dminecraft.launcher.brand=${launcher_name}",
                                             "-Dminecraft.launcher.version=${launcher_version}",
                                             "-cp",
                                             "${classpath}"};
  // Linux JVM arguments are just the unconditional tail, while Windows adds three platform-only
  // entries ahead of it, in source order.
  EXPECT_EQ(collect_arguments(v->jvmArguments, {}, linux), jvm_tail);
  auto windows_jvm = jvm_tail;
  windows_jvm.insert(windows_jvm.begin(),
                     {"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
                      "-Dos.name=Windows 10", "-Dos.version=10.0"});
  EXPECT_EQ(collect_arguments(w->jvmArguments, {}, windows), windows_jvm);

  // Without features the game list has 22 strings, and enabling has_custom_resolution appends the
  // four sized arguments after those 22.
  const auto game = collect_arguments(v->gameArguments, {}, linux);
  ASSERT_EQ(game.size(), 22u);
  EXPECT_EQ(game.front(), "--username");
  EXPECT_EQ(game.back(), "${version_type}");
  const auto sized = collect_arguments(v->gameArguments, {"has_custom_resolution"}, windows);
  EXPECT_EQ(std::vector<std::string>(sized.begin() + 22, sized.end()),
            (std::vector<std::string>{"--width", "${resolution_width}", "--height", "${resolution_height}"}));
}

TEST_F(PublicVersionFiles, OldReleaseWithOneLineArgumentsAndNativesMaps) {
  auto v = load_version(shared(), "1.12.2", linux);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->minecraftArguments,
            "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
            "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
            "--accessToken ${auth_access_token} --userType ${user_type} --versionType ${version_type}");
  // An old file gives its game arguments as one line in minecraftArguments and has no argument
  // lists and no javaVersion.
  EXPECT_TRUE(v->gameArguments.empty() && v->jvmArguments.empty());
  EXPECT_FALSE(v->javaVersion);
  EXPECT_EQ(v->assets, "1.12");
  const std::vector<std::string> cp = {"com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
                                       "com/mojang/text2speech/1.10.3/text2speech-1.10.3.jar",
                                       "tv/twitch/twitch/6.5/twitch-6.5.jar",
                                       "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
                                       "net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar"};
  // Natives come from the natives maps with the platform classifier substituted, and are kept
  // apart from the class path, which is the same on both platforms.
  EXPECT_EQ(class_path(*v), cp);
  EXPECT_EQ(natives(*v), (std::vector<std::string>{
                             "com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-linux.jar",
                             "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                             "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar",
                             "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar"}));
  // Every native carries the META-INF/ exclusion.
  for (const auto& lib : v->libraries)
    if (lib.native) {
      EXPECT_EQ(lib.exclude, (std::vector<std::string>{"META-INF/"}));
    }

  auto w = load_version(shared(), "1.12.2", windows);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(class_path(*w), cp);
  // On Windows one more native, a natives-windows-64 jar, appears that Linux lacks.
  EXPECT_EQ(natives(*w), (std::vector<std::string>{
                             "com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-windows.jar",
                             "tv/twitch/twitch-platform/6.5/twitch-platform-6.5-natives-windows-64.jar",
                             "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                             "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar",
                             "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-windows.jar"}));
  EXPECT_EQ(w->libraries[6].sha1, "9fdd0fd5aed0817063dcf95b69349a171f447ebd");
  EXPECT_EQ(w->libraries[6].size, 580098);
}

TEST_F(PublicVersionFiles, LoaderProfileOnTopOfTheRelease) {
  auto v = load_version(shared(), "fabric-loader-0.14.21-1.20.1", linux);
  ASSERT_TRUE(v) << v.error().text();
  // The profile keeps its own id, takes clientVersion, assets and javaVersion from the release it
  // inherits from, and its mainClass replaces the release's.
  EXPECT_EQ(v->id, "fabric-loader-0.14.21-1.20.1");
  EXPECT_EQ(v->clientVersion, "1.20.1");
  EXPECT_EQ(v->mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(v->assets, "5");
  EXPECT_EQ(v->javaVersion->majorVersion, 17u);
  EXPECT_EQ(
      class_path(*v),
      (std::vector<std::string>{
          "com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar", "com/google/code/gson/gson/2.10/gson-2.10.jar",
          // The profile's newer library keeps the release's place.
          "com/google/guava/guava/32.1.2-jre/guava-32.1.2-jre.jar", "com/mojang/authlib/4.0.43/authlib-4.0.43.jar",
          "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
          "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar",
          "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-linux.jar",
          "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/"
          "tiny-mappings-parser-0.3.0+build.17.jar",
          "net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar",
          "org/ow2/asm/asm/9.5/asm-9.5.jar", "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
          "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"}));
  // The loader library comes last. Its url is a base joined with the maven path, with an empty
  // digest and size -1, as for a library that states neither.
  const auto& loader = v->libraries.back();
  EXPECT_EQ(loader.url, "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar");
  EXPECT_EQ(loader.sha1, "");
  EXPECT_EQ(loader.size, -1);
  // The profile's JVM argument is appended after the release's and kept with its inner spaces.
  EXPECT_EQ(collect_arguments(v->jvmArguments, {}, linux).back(), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  // The profile adds nothing to the release's 22 game arguments.
  EXPECT_EQ(collect_arguments(v->gameArguments, {}, linux).size(), 22u);
}

}  // namespace
}  // namespace vexa::mc_version
