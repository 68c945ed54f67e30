#include "minecraft_installer/vanilla.h"

#include <future>

#include "mc_version/rules.h"
#include "minecraft_installer/installer_fixture.h"
#include "platform/file_io.h"
#include "support/cancel_promptly.h"
#include "support/files.h"
#include "support/mojang_fixture.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every test writes under the fixture's shared folder and checks, through
// expect_only_shared_written, that nothing lands outside it.
class VanillaTest : public InstallerTest {
 protected:
  test::MojangFixture mojang{net};

  // Compares each file the spec generated with what landed under shared, by full content.
  void expect_files(const test::VanillaVersion& v) {
    for (const auto& file : v.files) EXPECT_EQ(test::read_file(shared / file.relative), file.body) << file.relative;
  }
};

TEST_F(VanillaTest, InstallsEverythingOnceAndASecondRunSendsNothing) {
  test::VanillaSpec spec;
  spec.asset_seed = 500;
  // Generated with the same seed as the objects, so this body equals the first object's and shares
  // its hash; it must be fetched only once.
  const std::string dup = test::random_bytes(spec.asset_size, 500);  // the first object, listed twice
  spec.extra_objects = {{"again", {{"hash", test::sha1_hex(dup)}, {"size", dup.size()}}},
                        {"short", {{"hash", "abc"}, {"size", 3}}}};
  auto v = mojang.add(spec);
  spec.id = "1.20.2";
  auto v2 = mojang.add(spec);

  auto installed = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(installed) << installed.error().text();
  expect_files(v);
  EXPECT_EQ(
      test::read_file(shared / "assets/indexes" / (v.version_json["assetIndex"]["sha1"].get<std::string>() + ".json")),
      test::read_file(shared / "assets/indexes" / (v.asset_index_id + ".json")));
  // Libraries whose rules exclude the host platform are neither fetched nor written.
  EXPECT_FALSE(fs::exists(shared / "libraries/com/mojang/other-os"));
  EXPECT_FALSE(fs::exists(shared / "assets/objects/ab/abc"));
  expect_only_shared_written();

  // Each file once: manifest, version file, then everything the version names.
  auto urls = requested_urls();
  // One request each for the manifest and the version file, plus one per generated file; the
  // uniqueness check also proves the duplicated object was fetched once.
  EXPECT_EQ(urls.size(), 2 + v.files.size());
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(std::unique(urls.begin(), urls.end()), urls.end());

  // The reports, all of stage "minecraft", step by step.
  for (const auto& p : progress.list()) EXPECT_EQ(p.stage, ProgressStage::minecraft);
  EXPECT_EQ(progress.labels(),
            (std::vector<std::string>{"Установка Minecraft 1.20.1", "Загрузка клиента Minecraft 1.20.1",
                                      "Библиотеки Minecraft", "Ресурсы Minecraft"}));
  const auto reports = progress.list();
  const auto assets_start =
      std::find_if(reports.begin(), reports.end(), [](const auto& p) { return p.label == "Ресурсы Minecraft"; });
  ASSERT_NE(assets_start, reports.end());
  // The assets stage opens with every object counted and none done, and the last report shows all
  // of them done.
  EXPECT_EQ(assets_start->files_total, v.object_count);
  EXPECT_EQ(assets_start->files_done, 0u);
  EXPECT_EQ(reports.back().files_done, v.object_count);

  // The version model loads the result with its class path and arguments.
  ASSERT_EQ(installed->libraries.size(), spec.libraries);
  for (const auto& lib : installed->libraries) EXPECT_TRUE(fs::is_regular_file(shared / "libraries" / lib.path));
  // With no features enabled, collect_arguments returns only the plain game arguments of the
  // version file.
  EXPECT_EQ(mc_version::collect_arguments(installed->gameArguments, {}, platform::host_platform()),
            (std::vector<std::string>{"--username", "${auth_player_name}", "--version", "${version_name}"}));

  net.forget_requests();
  progress.clear();
  // Reinstalling with and without digest verification must both find everything in place; the only
  // report left is the opening announcement.
  for (bool verify : {false, true}) {
    auto again = install_vanilla(shared, "1.20.1", verify, services());
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_TRUE(verify_installed_version(shared, *again, verify, token));
  }
  EXPECT_EQ(request_count(), 0u);
  EXPECT_EQ(progress.labels(), std::vector<std::string>{"Установка Minecraft 1.20.1"});

  // The second version shares every object with the first: none is fetched again.
  ASSERT_TRUE(install_vanilla(shared, "1.20.2", false, services()));
  // Objects are stored by hash, so 1.20.2's identical objects already exist and the resource host
  // is never asked.
  for (const auto& r : net.requests()) EXPECT_NE(r.host, "resources.download.minecraft.net") << r.url();
}

// An object lives under its hash, which comes from a downloaded index: a hash that
// would lead out of the objects folder fails the installation with a clear error
// (nothing is written for it), and an installed version whose index holds one is not
// complete. Any other hash of 4 bytes or more is fetched under its name and checked by
// it; shorter ones are skipped.
TEST_F(VanillaTest, ObjectsAreFoundByOneRuleAndHashesThatLeaveTheirFolderAreRefused) {
  // Forty characters, but the last two are not hex digits; the name stays in its folder, so the
  // file is requested and then fails to download.
  const std::string odd = std::string(38, 'a') + "zz";
  struct Case {
    std::string hash;
    std::string title;  // of the installation's error; empty when it succeeds
  };
  const Case cases[] = {{"../../../../../../../../../../../../etc/x", "Небезопасный путь в индексе ресурсов"},
                        {"ab/../../../x", "Небезопасный путь в индексе ресурсов"},
                        {"ab\\cd", "Небезопасный путь в индексе ресурсов"},
                        {odd, "Не удалось скачать файл"},
                        {"abc", ""}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    test::VanillaSpec spec;
    // Each case gets its own version id, so cases do not share an index or its results.
    spec.id = fmt::format("planted-{}", ++n);
    spec.assets = 2;
    spec.extra_objects = {{"planted", {{"hash", c.hash}, {"size", 3}}}};
    mojang.add(spec);
    auto r = install_vanilla(shared, spec.id, false, services());
    // The title is empty on success, so this one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().title, c.title);
    expect_only_shared_written();
  }
  // The request URL shows the rule: an object lives under its hash's first two characters.
  EXPECT_FALSE(net.requests_to("https://resources.download.minecraft.net/aa/" + odd).empty());

  // The check of an installed version reads the index in place by the same rule.
  mojang.add({});
  auto installed = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(installed) << installed.error().text();
  const fs::path index_file = shared / "assets/indexes" / (installed->assetIndex->id + ".json");
  const auto index = nlohmann::json::parse(test::read_file(index_file));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    auto edited = index;
    edited["objects"]["planted"] = {{"hash", c.hash}, {"size", 3}};
    test::write_file(index_file, edited.dump());
    // Only the short hash passes, because it is skipped; unsafe names are refused, and the odd
    // hash's file was never written.
    EXPECT_EQ(verify_installed_version(shared, *installed, false, token), c.title.empty());
  }
}

TEST_F(VanillaTest, TheStoredVersionFileDecidesUnlessItIsDamaged) {
  auto v = mojang.add({});
  auto edited = v.version_json;
  edited["mainClass"] = "net.example.Edited";
  const fs::path file = shared / "versions/1.20.1/1.20.1.json";
  // A valid stored version file is used as it stands: the edited main class survives, and the
  // manifest is never fetched.
  test::write_file(file, edited.dump());
  auto kept = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->mainClass, "net.example.Edited");
  EXPECT_TRUE(net.requests_to(test::kManifestUrl).empty());

  // Truncated JSON counts as damaged, so the file is refetched through the manifest and the
  // original main class returns.
  test::write_file(file, "{\"id\": ");
  auto refetched = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(refetched) << refetched.error().text();
  EXPECT_EQ(refetched->mainClass, "net.minecraft.client.main.Main");
  EXPECT_EQ(net.requests_to(test::kManifestUrl).size(), 1u);

  // The asset index is always checked by digest: same size, other content, fetched again.
  const fs::path index = shared / "assets/indexes" / (v.asset_index_id + ".json");
  std::string body = test::read_file(index);
  // Flipping one bit keeps the size, so only a digest comparison can catch the change.
  body[body.size() / 2] ^= 1;
  test::write_file(index, body);
  net.forget_requests();
  ASSERT_TRUE(install_vanilla(shared, "1.20.1", false, services()));
  // The single request is the index itself; nothing else is fetched again.
  EXPECT_EQ(request_count(), 1u);
  EXPECT_NE(test::read_file(index), body);
}

// A kill while the index was being copied under its digest leaves the copy's temporary
// file; the next installation sweeps it (a running writer's stays) and makes the copy.
TEST_F(VanillaTest, TheTemporaryIndexCopyOfAKilledRunIsSwept) {
  auto v = mojang.add({});
  ASSERT_TRUE(install_vanilla(shared, "1.20.1", false, services()));
  const fs::path copy = shared / "assets/indexes" / (v.version_json["assetIndex"]["sha1"].get<std::string>() + ".json");
  fs::remove(copy);
  // One temporary file belongs to a process that has ended and one to this process; only the first
  // may be swept.
  const fs::path stale = test::temp_file_of(copy, test::ended_process_id());
  const fs::path live = test::temp_file_of(copy, platform::process_id());
  test::write_file(stale, "{\"objects\": {");
  test::write_file(live, "{\"objects\": {");

  ASSERT_TRUE(install_vanilla(shared, "1.20.1", false, services()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(test::read_file(copy), test::read_file(shared / "assets/indexes" / (v.asset_index_id + ".json")));
}

TEST_F(VanillaTest, RefusalsOfTheManifestAndOfIds) {
  mojang.add({});
  // Near misses of a listed id must not match, whether a prefix, a suffix or an extra digit.
  for (std::string id : {"1.20.1-x", "1.20", "1.20.10"}) {
    auto r = install_vanilla(shared, id, false, services());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
    EXPECT_EQ(r.error().title, "Версия Minecraft не найдена");
    EXPECT_EQ(r.error().message, "Версия Minecraft " + id + " отсутствует в официальном манифесте Mojang.");
  }
  net.forget_requests();
  // Ids that are path-like or empty are refused before any request, and nothing is written.
  for (std::string id : {"../x", "a/b", "..", ""}) {
    auto r = install_vanilla(shared, id, false, services());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install) << id;
  }
  EXPECT_EQ(request_count(), 0u);
  expect_only_shared_written();

  // A manifest whose versions field is not a list fails with its own title.
  net.serve(test::kManifestUrl, "{\"versions\": 5}");
  auto r = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Ошибка списка версий Minecraft");
}

TEST_F(VanillaTest, CompletenessChecks) {
  auto v = mojang.add({});
  auto version = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(version);
  ASSERT_TRUE(verify_installed_version(shared, *version, true, token));

  const auto& lib = version->libraries.front();
  const fs::path lib_file = shared / "libraries" / lib.path;
  const std::string lib_body = test::read_file(lib_file);
  std::string flipped = lib_body;
  flipped[0] ^= 1;
  test::write_file(lib_file, flipped);
  // A same-size corruption passes a size-only check and is caught only with verification on.
  EXPECT_TRUE(verify_installed_version(shared, *version, false, token)) << "sizes only without verification";
  EXPECT_FALSE(verify_installed_version(shared, *version, true, token));
  test::write_file(lib_file, lib_body);

  const fs::path object = shared / v.files.back().relative;  // the asset index comes last; take an object
  const auto some_object = std::find_if(v.files.begin(), v.files.end(),
                                        [](const auto& f) { return f.relative.starts_with("assets/objects/"); });
  ASSERT_NE(some_object, v.files.end());
  // An object one byte short fails even the size-only check.
  fs::resize_file(shared / some_object->relative, some_object->body.size() - 1);
  EXPECT_FALSE(verify_installed_version(shared, *version, false, token));
  fs::remove(shared / some_object->relative);
  // A directory standing where the object file belongs is not accepted.
  fs::create_directory(shared / some_object->relative);
  EXPECT_FALSE(verify_installed_version(shared, *version, false, token));
  fs::remove(shared / some_object->relative);
  (void)object;

  // A version without a client download still needs a non-empty jar.
  auto jarless = *version;
  // Without its download entry the jar has no size to compare against; reinstalling first restores
  // the object removed above.
  jarless.downloads.clear();
  ASSERT_TRUE(install_vanilla(shared, "1.20.1", false, services()));
  EXPECT_TRUE(verify_installed_version(shared, jarless, false, token));
  // A zero-length jar fails even without a download entry.
  fs::resize_file(shared / "versions/1.20.1/1.20.1.jar", 0);
  EXPECT_FALSE(verify_installed_version(shared, jarless, false, token));
}

// Pieces arrive slowly so that the two installations overlap; each file must still be requested
// once and end up intact.
TEST_F(VanillaTest, TwoInstallationsOfOneVersionTakeTurnsAndFetchEachFileOnce) {
  test::VanillaSpec spec;
  spec.assets = 30;
  spec.asset_size = 32 * 1024;
  auto v = mojang.add(spec);
  for (const auto& f : v.files)
    net.script(f.url, {test::Answer{.body = f.body, .piece_delay = std::chrono::milliseconds(2), .piece_size = 8192}});
  auto first = std::async(std::launch::async, [&] { return install_vanilla(shared, "1.20.1", false, services()); });
  auto second = std::async(std::launch::async, [&] { return install_vanilla(shared, "1.20.1", false, services()); });
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  expect_files(v);
  for (const auto& f : v.files) EXPECT_EQ(net.requests_to(f.url).size(), 1u) << f.url;
}

TEST_F(VanillaTest, CancellingMidBatchStopsPromptlyAndARerunReusesWhatArrived) {
  test::VanillaSpec spec;
  spec.assets = 40;
  spec.asset_size = 256 * 1024;
  auto v = mojang.add(spec);
  // Objects trickle in so that the batch is still running when it is cancelled.
  for (const auto& f : v.files)
    if (f.relative.starts_with("assets/objects/"))
      net.script(f.url, {test::Answer{.body = f.body, .piece_delay = 20ms, .piece_size = 32 * 1024}});

  std::promise<void> assets_started;
  std::once_flag once;
  // Paced reports need time to pass: the real clock here.
  InstallServices s{.client = client,
                    .logger = logger,
                    .token = token,
                    .progress = make_progress_callback([&](InstallProgress p) {
                      // Fires once, after three objects have arrived, so that cancellation lands
                      // in the middle of the object batch.
                      if (p.label == "Ресурсы Minecraft" && p.files_done >= 3)
                        std::call_once(once, [&] { assets_started.set_value(); });
                    }),
                    .clock = system_clock()};
  auto job = std::async(std::launch::async, [&] { return install_vanilla(shared, "1.20.1", false, s); });
  ASSERT_EQ(assets_started.get_future().wait_for(30s), std::future_status::ready);
  // cancel_promptly cancels the token and waits on the job, which must end with a cancelled error.
  auto result = test::cancel_promptly(token, job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);

  std::size_t placed = 0;
  for (const auto& f : v.files)
    if (f.relative.starts_with("assets/objects/") && fs::exists(shared / f.relative)) ++placed;
  // Some objects arrived before the cancellation and some did not, so the batch was cut partway.
  EXPECT_GE(placed, 3u);
  EXPECT_LT(placed, v.object_count);

  net.forget_requests();
  // A fresh token, since the old one stays cancelled.
  token = CancelToken();
  auto rerun = install_vanilla(shared, "1.20.1", false, services());
  ASSERT_TRUE(rerun) << rerun.error().text();
  expect_files(v);
  // The stored version file and index are reused, so the metadata host is not contacted.
  for (const auto& r : net.requests()) EXPECT_NE(r.host, "piston-meta.mojang.com") << r.url();
  std::size_t fetched_objects = 0;
  for (const auto& r : net.requests()) fetched_objects += r.host == "resources.download.minecraft.net";
  // Objects placed before the cancellation must not be fetched again.
  EXPECT_LE(fetched_objects, v.object_count - placed + 8) << "only what was missing (and the parts cut short)";
}

}  // namespace
}  // namespace vexa::installer
