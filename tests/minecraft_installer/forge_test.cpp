/*
 * Tests `install_forge`, and Forge through `ensure_runtime`, using installers built as real jars
 * with the JDK from `fixture::jdk()`; every test is skipped when there is none. `modern` describes
 * an installer whose one client processor copies a patch, `publish` packs it into a jar and serves
 * it with its digest, and `install` runs the install on the fixture's Java. The tests check the
 * resulting ids, library files, processor runs (seen through ran.txt), progress labels, repeat
 * runs that send nothing, the legacy profile form, and installers that are hostile, mismatched,
 * damaged or of unknown form.
 */
#include "minecraft_installer/forge.h"

#include <fmt/format.h>

#include "mc_version/maven.h"
#include "mc_version/rules.h"
#include "minecraft_installer/installer_fixture.h"
#include "minecraft_installer/jdk_fixture.h"
#include "minecraft_installer/runtime.h"
#include "minecraft_installer/vanilla.h"
#include "support/files.h"
#include "support/mojang_fixture.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The "downloads.artifact" object of a library, with the sha1 and size of `body`.
ordered_json artifact(const std::string& path, const std::string& url, const std::string& body) {
  return {{"path", path}, {"url", url}, {"sha1", test::sha1_hex(body)}, {"size", body.size()}};
}

// A loader published as its maven repository publishes it: the installer jar (made with
// the JDK's "jar") and its ".sha1", the processor and the libraries.
struct LoaderRelease {
  catalog::Loader loader;
  std::string mc;
  std::string repository;
  std::string coordinate;  // the loader's own artifact, e.g. net.minecraftforge:forge:1.20.1-47.2.0
  std::string installer_url;
  // Filled by `publish`: the jar built from `entries`.
  fs::path installer_jar;
  // The id the installed version is expected to get.
  std::string version_id;
  std::map<std::string, std::string> entries;  // of the installer
};

class ForgeTest : public InstallerTest {
 protected:
  test::MojangFixture mojang{net};
  const std::string patch = "the patched client";
  const std::string universal = "the universal jar";
  const std::string loader_lib = "a library of the loader";

  void SetUp() override {
    if (!fixture::jdk()) GTEST_SKIP() << "no JDK on this machine";
  }

  void publish(LoaderRelease& r) {
    r.installer_jar = fixture::make_jar(r.entries);
    const std::string body = test::read_file(r.installer_jar);
    net.serve(r.installer_url, body);
    net.serve(r.installer_url + ".sha1", test::sha1_hex(body));
  }

  // A modern installer: the profile's one client processor copies the installer's patch
  // to the loader's client jar.
  LoaderRelease modern(catalog::Loader loader, std::string mc, ordered_json version_id_in_file) {
    LoaderRelease r;
    r.loader = loader;
    r.mc = mc;
    // NeoForge uses its own repository, and its coordinate has no Minecraft version. Forge's
    // coordinate is "<mc>-<loader version>".
    const bool neo = loader.kind == catalog::LoaderKind::neoforge;
    r.repository = std::string(neo ? mc_version::kNeoForgeMaven : mc_version::kForgeMaven);
    r.coordinate =
        neo ? "net.neoforged:neoforge:" + loader.version : "net.minecraftforge:forge:" + mc + "-" + loader.version;
    // The installer's address comes from the code under test; the first of its URLs is the one
    // served.
    auto target = forge_install_target(shared, mc, loader);
    r.installer_url = target->installer_urls.front();
    r.version_id = neo ? "neoforge-" + loader.version : mc + "-forge-" + loader.version;

    const auto tools = test::make_artifact("net.example:tools:1.0", fixture::processor_jar());
    test::publish_artifact(net, r.repository, tools);
    const auto lib = test::make_artifact("net.example:loaderlib:1.0", loader_lib);
    test::publish_artifact(net, r.repository, lib);
    // The "client" and "universal" classifiers of the loader's coordinate give the two library
    // paths the version file lists.
    const std::string client_path = mc_version::maven_path(r.coordinate + ":client").path;
    const std::string universal_path = mc_version::maven_path(r.coordinate + ":universal").path;

    ordered_json profile = {
        {"spec", 1},
        {"version", r.version_id},
        {"path", r.coordinate},
        {"minecraft", mc},
        {"json", "/version.json"},
        {"data",
         {{"PATCHED", {{"client", "[" + r.coordinate + ":client]"}, {"server", "[x:y:z]"}}},
          {"PATCHED_SHA", {{"client", "'" + test::sha1_hex(patch) + "'"}}},
          {"BINPATCH", {{"client", "/data/client.lzma"}, {"server", "/data/server.lzma"}}}}},
        {"processors",
         {{{"sides", {"server"}}, {"jar", "net.example:absent:1.0"}, {"args", ordered_json::array()}},
          {{"jar", "net.example:tools:1.0"},
           {"classpath", ordered_json::array()},
           {"args", {"--copy", "{BINPATCH}", "{PATCHED}", "--args-to", "{ROOT}/ran.txt"}},
           {"outputs", {{"{PATCHED}", "{PATCHED_SHA}"}}}}}},
        {"libraries",
         {{{"name", "net.example:tools:1.0"},
           {"downloads", {{"artifact", artifact(tools.path, r.repository + "/" + tools.path, tools.body)}}}}}}};
    // The client and universal libraries have an empty URL: the first is produced by the
    // processor, the second is taken from the installer's "maven/" entry. Only loaderlib is
    // downloaded from the repository.
    ordered_json version = {
        {"id", version_id_in_file},
        {"inheritsFrom", mc},
        {"type", "release"},
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments", {{"game", {"--launchTarget", "forgeclient"}}, {"jvm", ordered_json::array()}}},
        {"libraries",
         {{{"name", r.coordinate + ":client"}, {"downloads", {{"artifact", artifact(client_path, "", patch)}}}},
          {{"name", r.coordinate + ":universal"},
           {"downloads", {{"artifact", artifact(universal_path, "", universal)}}}},
          {{"name", "net.example:loaderlib:1.0"},
           {"downloads", {{"artifact", artifact(lib.path, r.repository + "/" + lib.path, loader_lib)}}}}}}};
    // The installer holds the profile, the version file, the patch read by BINPATCH and the
    // universal jar under its maven path.
    r.entries = {{"install_profile.json", profile.dump(2)},
                 {"version.json", version.dump(2)},
                 {"data/client.lzma", patch},
                 {"maven/" + universal_path, universal}};
    return r;
  }

  // Besides returning the merged game arguments, this checks that every library of the loaded
  // version exists on disk.
  std::vector<std::string> game_arguments(const std::string& id) {
    auto v = mc_version::load_version(shared, id, platform::host_platform());
    EXPECT_TRUE(v) << v.error().text();
    for (const auto& lib : v->libraries) EXPECT_TRUE(fs::is_regular_file(shared / "libraries" / lib.path)) << lib.path;
    return mc_version::collect_arguments(v->gameArguments, {}, platform::host_platform());
  }

  Result<std::string> install(const LoaderRelease& r, bool verify = false) {
    // The processors run on the JDK found by the fixture.
    return install_forge(shared, r.mc, fixture::jdk()->java, r.loader, verify, services());
  }

  // Publishes and installs a vanilla version with four assets under the given id, which the loader
  // version inherits from.
  void install_minecraft(const std::string& mc) {
    test::VanillaSpec spec;
    spec.id = mc;
    spec.assets = 4;
    mojang.add(spec);
    auto vanilla = install_vanilla(shared, mc, false, services());
    ASSERT_TRUE(vanilla) << vanilla.error().text();
  }
};

TEST_F(ForgeTest, ModernForgeInstallsAndASecondRunSendsNothing) {
  install_minecraft("1.20.1");
  auto release = modern(catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0"), "1.20.1", "1.20.1-forge-47.2.0");
  publish(release);
  progress.clear();
  auto id = install(release);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, "1.20.1-forge-47.2.0");
  // The client library holds the patch bytes, so the processor's copy took place.
  EXPECT_EQ(test::read_file(shared / "libraries" / mc_version::maven_path(release.coordinate + ":client").path), patch);
  EXPECT_EQ(test::read_file(shared / "versions/1.20.1-forge-47.2.0/install_profile.json"),
            release.entries["install_profile.json"]);
  EXPECT_TRUE(fs::exists(shared / "ran.txt"));
  EXPECT_EQ(game_arguments(*id), (std::vector<std::string>{"--username", "${auth_player_name}", "--version",
                                                           "${version_name}", "--launchTarget", "forgeclient"}));
  const auto labels = progress.labels();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "Установка Forge 47.2.0");
  // "(1/1)" shows that only the client processor is counted; the server-only one is left out.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Сборка Forge 47.2.0 (1/1)"), labels.end());
  for (const auto& p : progress.list()) EXPECT_EQ(p.stage, ProgressStage::loader);
  expect_only_shared_written();

  // Everything in place: no request, the processor skipped.
  fs::remove(shared / "ran.txt");
  net.forget_requests();
  for (bool verify : {false, true}) {
    auto again = install(release, verify);
    ASSERT_TRUE(again) << again.error().text();
  }
  EXPECT_EQ(request_count(), 0u) << requested_urls().front();
  EXPECT_FALSE(fs::exists(shared / "ran.txt"));
}

TEST_F(ForgeTest, NeoForgeTakesItsIdFromTheProfileWhenTheVersionFileHasNone) {
  install_minecraft("1.20.4");
  // An empty id in the version file makes the installer take the profile's "version",
  // "neoforge-20.4.80-beta".
  auto release = modern(catalog::Loader::of(catalog::LoaderKind::neoforge, "20.4.80-beta"), "1.20.4", "");
  publish(release);
  auto id = install(release);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, "neoforge-20.4.80-beta");
  EXPECT_EQ(game_arguments(*id).back(), "forgeclient");
  // Every request must go to NeoForge's repository, never to Forge's.
  for (const auto& r : net.requests())
    EXPECT_TRUE(r.host != "maven.minecraftforge.net") << "only NeoForge's repository: " << r.url();
}

TEST_F(ForgeTest, LegacyForgeCopiesItsUniversalJar) {
  install_minecraft("1.7.10");
  const std::string universal_name = "forge-1.7.10-10.13.4.1614-1.7.10-universal.jar";
  const std::string coordinate = "net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10";
  // One library named by coordinate only: its digest comes from its repository.
  const auto wrapper = test::make_artifact("net.minecraft:launchwrapper:1.12", "launchwrapper bytes");
  test::publish_artifact(net, std::string(mc_version::kMojangLibraries), wrapper);
  const auto asm_lib = test::make_artifact("org.ow2.asm:asm-all:5.0.3", "asm bytes");
  test::publish_artifact(net, std::string(mc_version::kForgeMaven), asm_lib, false);
  ordered_json profile = {
      {"install",
       {{"profileName", "Forge"},
        {"target", "1.7.10-Forge10.13.4.1614-1.7.10"},
        {"path", coordinate},
        {"filePath", universal_name}}},
      {"versionInfo",
       {{"id", "1.7.10-Forge10.13.4.1614-1.7.10"},
        {"inheritsFrom", "1.7.10"},
        {"mainClass", "net.minecraft.launchwrapper.Launch"},
        {"minecraftArguments", "--username ${auth_player_name} --tweakClass cpw.mods.fml.common.launcher.FMLTweaker"},
        {"libraries",
         {{{"name", coordinate}, {"url", "https://maven.minecraftforge.net/"}},
          {{"name", "net.minecraft:launchwrapper:1.12"}},
          {{"name", "org.ow2.asm:asm-all:5.0.3"},
           {"url", "https://maven.minecraftforge.net/"},
           {"checksums", {test::sha1_hex(asm_lib.body)}}}}}}}};
  LoaderRelease r;
  r.loader = catalog::Loader::of(catalog::LoaderKind::forge, "10.13.4.1614");
  r.mc = "1.7.10";
  r.installer_url = forge_install_target(shared, r.mc, r.loader)->installer_urls.front();
  // The legacy form: "install" and "versionInfo" in the profile, and the universal jar at the jar
  // root under the name in "filePath".
  r.entries = {{"install_profile.json", profile.dump()}, {universal_name, universal}};
  publish(r);

  auto id = install(r);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, "1.7.10-Forge10.13.4.1614-1.7.10");
  // The universal jar is copied from the installer to the library path of its coordinate.
  EXPECT_EQ(test::read_file(shared / "libraries" / mc_version::maven_path(coordinate).path), universal);
  EXPECT_EQ(test::read_file(shared / "libraries" / wrapper.path), wrapper.body);
  auto v = mc_version::load_version(shared, *id, platform::host_platform());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->mainClass, "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ(v->minecraftArguments,
            "--username ${auth_player_name} --tweakClass cpw.mods.fml.common.launcher.FMLTweaker");
  for (const auto& lib : v->libraries) EXPECT_TRUE(fs::is_regular_file(shared / "libraries" / lib.path)) << lib.path;

  net.forget_requests();
  // A second install sends no request.
  ASSERT_TRUE(install(r));
  EXPECT_EQ(request_count(), 0u);
}

// Vanilla is only published, not installed, so `ensure_runtime` has to install it before Forge.
// The chosen Java is the fixture's JDK, which the test expects to report major version 17.
TEST_F(ForgeTest, ThroughTheRuntimeProvisioningTheProcessorsRunOnTheChosenJava) {
  test::VanillaSpec spec;
  spec.assets = 2;
  mojang.add(spec);
  auto release = modern(catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0"), "1.20.1", "1.20.1-forge-47.2.0");
  publish(release);
  catalog::ManifestJson manifest;
  manifest.minecraft = "1.20.1";
  manifest.loader = release.loader;
  // The install root is the parent of `shared`; the instance folder sits under it.
  const fs::path install_root = shared.parent_path();
  const std::string jdk = fixture::jdk()->java.string();
  const java::JavaOverride chosen{jdk};
  auto prepared = ensure_runtime(install_root, install_root / "instances/pack", chosen, manifest, false, services());
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->version_id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(prepared->java.major_version, 17u);
  EXPECT_TRUE(fs::exists(shared / "ran.txt"));

  net.forget_requests();
  progress.clear();
  // When everything is in place, a second run sends nothing and reports no progress at all.
  ASSERT_TRUE(ensure_runtime(install_root, install_root / "instances/pack", chosen, manifest, false, services()));
  EXPECT_EQ(request_count(), 0u);
  EXPECT_TRUE(progress.list().empty());
}

TEST_F(ForgeTest, HostileAndDamagedInstallers) {
  install_minecraft("1.20.1");
  // A version id that would leave the versions folder.
  auto escaping = modern(catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0"), "1.20.1", "../../x");
  publish(escaping);
  auto refused = install(escaping);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::minecraft_install);
  EXPECT_EQ(refused.error().title, "Небезопасный путь в описании версии");
  expect_only_shared_written();
  // Nothing was created at the path the hostile id points to.
  EXPECT_FALSE(fs::exists(shared.parent_path() / "x"));

  // An installer that does not match its published digest is never read.
  auto release = modern(catalog::Loader::of(catalog::LoaderKind::forge, "47.2.1"), "1.20.1", "1.20.1-forge-47.2.1");
  publish(release);
  // After `publish`, the digest is replaced with one that does not match the served jar.
  net.serve(release.installer_url + ".sha1", test::sha1_hex("another installer"));
  auto mismatch = install(release);
  ASSERT_FALSE(mismatch);
  // Neither the version folder nor the downloaded installer is left behind.
  EXPECT_FALSE(fs::exists(shared / "versions/1.20.1-forge-47.2.1"));
  const fs::path installer = forge_install_target(shared, "1.20.1", release.loader)->installer_file;
  EXPECT_FALSE(fs::exists(installer));

  // A damaged copy in place (whatever digest lies beside it) is replaced once.
  publish(release);
  test::write_file(installer, "PK damaged");
  test::write_file(installer.string() + ".sha1", test::sha1_hex("PK damaged"));
  auto repaired = install(release);
  ASSERT_TRUE(repaired) << repaired.error().text();
  EXPECT_EQ(test::read_file(installer), test::read_file(release.installer_jar));

  // A profile of neither form.
  auto odd = modern(catalog::Loader::of(catalog::LoaderKind::forge, "47.2.2"), "1.20.1", "1.20.1-forge-47.2.2");
  // A profile that has processors but neither the modern keys nor the legacy "install" and
  // "versionInfo".
  odd.entries["install_profile.json"] = R"({"processors":[{"args":[]}]})";
  publish(odd);
  auto unsupported = install(odd);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().title, "Неподдерживаемый формат установщика Forge 47.2.2");
  EXPECT_EQ(unsupported.error().message, "Файл install_profile.json имеет неизвестную структуру.");
}

}  // namespace
}  // namespace vexa::installer
