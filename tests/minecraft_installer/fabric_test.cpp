/*
 * Tests `install_fabric` against a vanilla 1.20.1 that `SetUp` installs and a Fabric 0.15.7
 * profile published on the scripted network. The checks cover where the profile is stored and
 * under which id, the libraries placed, the source of each digest, reuse of a stored profile
 * without any request, and the refetch or refusal of damaged profiles, bad answers and unsafe
 * loader versions.
 */
#include "minecraft_installer/fabric.h"

#include "mc_version/maven.h"
#include "mc_version/rules.h"
#include "minecraft_installer/installer_fixture.h"
#include "minecraft_installer/sources.h"
#include "minecraft_installer/vanilla.h"
#include "support/files.h"
#include "support/mojang_fixture.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The profile's URL, used to count requests for it and to serve or remove it.
const std::string kProfileUrl = test::fabric_profile_url("1.20.1", "0.15.7");

class FabricTest : public InstallerTest {
 protected:
  test::MojangFixture mojang{net};
  const fs::path stored = shared / "versions/1.20.1-fabric0.15.7/1.20.1-fabric0.15.7.json";

  // Vanilla must be installed first, since the Fabric version inherits from 1.20.1. Requests and
  // progress are then cleared, so each test sees only the Fabric install.
  void SetUp() override {
    test::VanillaSpec spec;
    spec.assets = 2;
    mojang.add(spec);
    ASSERT_TRUE(install_vanilla(shared, "1.20.1", false, services()));
    profile = test::publish_fabric(net, "1.20.1", "0.15.7");
    net.forget_requests();
    progress.clear();
  }

  ordered_json profile;
};

TEST_F(FabricTest, StoresTheProfileUnderTheFabricIdAndReusesIt) {
  auto id = install_fabric(shared, "1.20.1", "0.15.7", false, services());
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, "1.20.1-fabric0.15.7");
  // The first report names the Fabric version and has all counters at zero.
  EXPECT_EQ(progress.list().front(),
            (InstallProgress{ProgressStage::loader, "Установка Fabric 0.15.7", 0, 0, 0, 0, 0}));
  auto stored_json = nlohmann::json::parse(test::read_file(stored));
  EXPECT_EQ(stored_json["id"], "1.20.1-fabric0.15.7");
  auto v = mc_version::load_version(shared, *id, platform::host_platform());
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  for (const auto& lib : v->libraries) EXPECT_TRUE(fs::is_regular_file(shared / "libraries" / lib.path)) << lib.path;
  EXPECT_EQ(mc_version::collect_arguments(v->jvmArguments, {}, platform::host_platform()),
            (std::vector<std::string>{"-cp", "${classpath}", "-DFabricMcEmu= net.minecraft.client.main.Main "}));
  // The loader's digest came with the profile; the others' from the repository.
  EXPECT_TRUE(
      net.requests_to("https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar.sha1")
          .empty());
  // The asm library has no digest in the profile, so its ".sha1" is fetched exactly once.
  EXPECT_EQ(net.requests_to("https://maven.fabricmc.net/org/ow2/asm/asm/9.6/asm-9.6.jar.sha1").size(), 1u);

  // A stored profile that reads is used as it is: no request, not rewritten.
  const std::string before = test::read_file(stored);
  net.forget_requests();
  // Even with verification on, the second install sends no request.
  ASSERT_TRUE(install_fabric(shared, "1.20.1", "0.15.7", true, services()));
  EXPECT_EQ(request_count(), 0u);
  EXPECT_EQ(test::read_file(stored), before);
}

TEST_F(FabricTest, DamagedStoredProfilesAreFetchedAgainAndBadAnswersRefused) {
  // A stored file without an "id" counts as damaged and is fetched again exactly once.
  test::write_file(stored, "{\"inheritsFrom\": \"1.20.1\"}");  // no "id": not a version file
  ASSERT_TRUE(install_fabric(shared, "1.20.1", "0.15.7", false, services()));
  EXPECT_EQ(net.requests_to(kProfileUrl).size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(test::read_file(stored))["id"], "1.20.1-fabric0.15.7");

  fs::remove(stored);
  net.serve(kProfileUrl, "not json");
  auto not_json = install_fabric(shared, "1.20.1", "0.15.7", false, services());
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().title, "Некорректный профиль Fabric");
  EXPECT_FALSE(fs::exists(stored));

  // Valid JSON that is not an object gets a different error title from text that is not JSON.
  net.serve(kProfileUrl, "[1, 2]");
  auto array = install_fabric(shared, "1.20.1", "0.15.7", false, services());
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().title, "Повреждённый JSON версии");

  // When the profile is gone from the network, the error code is `github_unavailable`.
  net.remove(kProfileUrl);
  auto missing = install_fabric(shared, "1.20.1", "0.15.7", false, services());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::github_unavailable);

  net.forget_requests();
  // Loader versions that hold path segments, "/" or a query are refused with `minecraft_install`
  // before any request; nothing is written outside `shared`.
  for (const char* loader : {"../../x", "0.15/7", "0.15.7?x=1"}) {
    auto r = install_fabric(shared, "1.20.1", loader, false, services());
    ASSERT_FALSE(r) << loader;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install) << loader;
  }
  EXPECT_EQ(request_count(), 0u);
  expect_only_shared_written();
}

}  // namespace
}  // namespace vexa::installer
