#include "minecraft_installer/runtime.h"

#include "java_manager/runtime_install.h"
#include "minecraft_installer/installer_fixture.h"
#include "support/files.h"
#include "support/mojang_fixture.h"
#include "support/stand_in.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using catalog::Loader;
using catalog::LoaderKind;

// A "java" that only answers "-version", as a runtime of `version`.
fs::path stand_in_java(const fs::path& home, const std::string& version) {
  // The script prints the version line on stderr, which is where real java -version writes it.
  return test::write_script(home / "bin" / "java", "echo 'openjdk version \"" + version + "\"' >&2");
}

// Each test installs into gamedata under the fixture's directory, with one instance named pack.
class RuntimeTest : public InstallerTest {
 protected:
  test::MojangFixture mojang{net};
  const fs::path install_root = dir / "gamedata";
  const fs::path instance = install_root / "instances" / "pack";

  // Two Fabric versions are published so that a test can switch loader versions and see the record
  // stop matching.
  void SetUp() override {
    test::VanillaSpec spec;
    spec.assets = 3;
    mojang.add(spec);
    test::publish_fabric(net, "1.20.1", "0.15.7");
    test::publish_fabric(net, "1.20.1", "0.15.8");
    // The managed runtime the automatic choice finds.
    stand_in_java(java::managed_runtime_dir(install_root, 17), "17.0.9");
  }

  catalog::ManifestJson manifest(Loader loader = Loader::vanilla()) {
    catalog::ManifestJson m;
    m.pack_id = "pack";
    m.version = "1.0.0";
    m.minecraft = "1.20.1";
    m.loader = std::move(loader);
    return m;
  }

  // An empty optional leaves Java to the automatic choice; a given string is passed on as an
  // override.
  Result<PreparedRuntime> ensure(const catalog::ManifestJson& m, std::optional<std::string_view> java = std::nullopt) {
    return ensure_runtime(install_root, instance, java ? std::optional(java::JavaOverride{*java}) : std::nullopt, m,
                          false, services());
  }

  // Whether the last call went the whole way (the vanilla installation announces itself).
  bool took_full_path() const {
    // Only the full path installs vanilla, and that step announces this label, so its absence
    // means the fast path was taken.
    const auto labels = progress.labels();
    return std::find(labels.begin(), labels.end(), "Установка Minecraft 1.20.1") != labels.end();
  }

  // Each check after this sees only the requests and reports of the calls that follow.
  void forget() {
    net.forget_requests();
    progress.clear();
  }
};

TEST_F(RuntimeTest, AFullPathLeavesARecordAndTheNextCallReturnsAtOnce) {
  auto first = ensure(manifest());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->version_id, "1.20.1");
  EXPECT_EQ(first->version.id, "1.20.1");
  EXPECT_EQ(first->shared_root, install_root / "shared");
  EXPECT_EQ(first->java.major_version, 17u);
  EXPECT_TRUE(first->java.managed);
  const std::string record = test::read_file(runtime_marker_path(instance));
  // The doubled braces are fmt escapes for literal braces; the record stores the resolved Java
  // path and major version alongside the version and loader.
  EXPECT_EQ(record, fmt::format(R"({{
  "schemaVersion": 1,
  "versionId": "1.20.1",
  "minecraft": "1.20.1",
  "loader": {{
    "type": "vanilla"
  }},
  "javaMajor": 17,
  "javaPath": "{}"
}})",
                                first->java.path));

  forget();
  auto again = ensure(manifest());
  ASSERT_TRUE(again) << again.error().text();
  // The fast path neither touches the network nor reports progress, and it leaves the record byte
  // for byte unchanged.
  EXPECT_EQ(request_count(), 0u);
  EXPECT_TRUE(progress.list().empty());
  EXPECT_EQ(test::read_file(runtime_marker_path(instance)), record);
  EXPECT_EQ(again->version_id, "1.20.1");
  EXPECT_EQ(again->java.path, first->java.path);
}

// Each step changes one thing the record or the files depend on and checks that the next call
// takes the full path again.
TEST_F(RuntimeTest, WhatSendsTheNextCallDownTheFullPath) {
  ASSERT_TRUE(ensure(manifest(Loader::of(LoaderKind::fabric, "0.15.7"))));
  forget();
  auto fabric = ensure(manifest(Loader::of(LoaderKind::fabric, "0.15.7")));
  ASSERT_TRUE(fabric);
  EXPECT_FALSE(took_full_path());
  EXPECT_EQ(fabric->version_id, "1.20.1-fabric0.15.7");

  // Another loader version.
  forget();
  auto newer = ensure(manifest(Loader::of(LoaderKind::fabric, "0.15.8")));
  ASSERT_TRUE(newer) << newer.error().text();
  EXPECT_TRUE(took_full_path());
  EXPECT_EQ(newer->version_id, "1.20.1-fabric0.15.8");

  // A record of another schema.
  auto record = nlohmann::json::parse(test::read_file(runtime_marker_path(instance)));
  // Only schemaVersion changes here, yet the record is no longer trusted.
  record["schemaVersion"] = 2;
  test::write_file(runtime_marker_path(instance), record.dump());
  forget();
  ASSERT_TRUE(ensure(manifest(Loader::of(LoaderKind::fabric, "0.15.8"))));
  EXPECT_TRUE(took_full_path());
  // The full path runs again but finds every file present, so it sends nothing.
  EXPECT_EQ(request_count(), 0u) << "everything was still in place";

  // A library gone: fetched again.
  const fs::path library = install_root / "shared/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar";
  // The record still matches, so the full path here must come from the check that finds this
  // library missing.
  ASSERT_TRUE(fs::remove(library));
  forget();
  ASSERT_TRUE(ensure(manifest(Loader::of(LoaderKind::fabric, "0.15.8"))));
  EXPECT_TRUE(took_full_path());
  EXPECT_TRUE(fs::exists(library));
}

TEST_F(RuntimeTest, TheChosenJavaIsCheckedAndNeverReplaced) {
  const fs::path java17 = stand_in_java(dir / "jdk17", "17.0.2");
  const fs::path java11 = stand_in_java(dir / "jdk11", "11.0.20");
  auto chosen = ensure(manifest(), std::string_view(java17.string()));
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(chosen->java.path, java17.string());
  EXPECT_FALSE(chosen->java.managed);

  // The record names the chosen Java; the fast path checks the one chosen now.
  forget();
  // The record names java17, but java11 is chosen now; the mismatch sends the call down the full
  // path, which then fails with a Java error.
  auto wrong = ensure(manifest(), std::string_view(java11.string()));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, ErrorCode::java);
  EXPECT_EQ(wrong.error().title, "Несовместимая версия Java");
  EXPECT_TRUE(took_full_path());

  // Blank means automatic.
  auto automatic = ensure(manifest(), std::string_view("   "));
  ASSERT_TRUE(automatic);
}

// The 1.20.2 spec publishes no client jar, so installation completes without one and the
// completeness check turns that gap into an error.
TEST_F(RuntimeTest, ARepairThatLeavesGapsIsAFailureAndNoRecordIsWritten) {
  test::VanillaSpec jarless;
  jarless.id = "1.20.2";
  jarless.client = false;
  jarless.assets = 1;
  mojang.add(jarless);
  auto m = manifest();
  m.minecraft = "1.20.2";
  auto r = ensure(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
  EXPECT_EQ(r.error().title, "Версия установлена не полностью");
  EXPECT_FALSE(fs::exists(runtime_marker_path(instance)));
}

// A plain file sits where the service folder must go, so the record cannot be written; the
// installation still succeeds and only the fast path is lost.
TEST_F(RuntimeTest, AnUnwritableRecordCostsOnlyTheFastPathAndCancellationComesFirst) {
  test::write_file(instance / ".vexalauncher", "a file where the service folder belongs");
  ASSERT_TRUE(ensure(manifest()));
  forget();
  ASSERT_TRUE(ensure(manifest()));
  EXPECT_TRUE(took_full_path());
  // Only the log's debug level tells why, once per call.
  std::vector<std::string> told;
  for (const auto& e : logger.recent_log_entries())
    if (e.level == "debug") told.push_back(e.scope + ": " + e.message);
  // One debug entry per call: the failed write in the first call and the unreadable record in the
  // second.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].starts_with("minecraft: ")) << told[0];
  EXPECT_NE(told[0].find("runtime.json"), std::string::npos) << told[0];

  // With the token already cancelled, the call fails before any step runs, so nothing is reported.
  token.set_cancelled();
  forget();
  auto cancelled = ensure(manifest());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
  EXPECT_TRUE(progress.list().empty());
}

}  // namespace
}  // namespace vexa::installer
