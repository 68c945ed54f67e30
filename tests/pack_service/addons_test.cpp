/*
 * Checks the add-on functions of a pack instance against a real temporary launcher data folder.
 * They list the mods, shaderpacks and resourcepacks folders, toggle an entry by renaming it to or
 * from a ".disabled" name, delete entries, import picked files and prepare folders to open. The
 * fixture points a LauncherService at the temporary folder and derives the instance path from the
 * stored install folder and the pack key. It can also write a state file whose managed entries
 * mark paths as belonging to the pack. Each test builds files on disk, calls the functions, then
 * compares results and often the whole file tree, so a write outside the intended entry shows up.
 */
#include "pack_service/addons.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <map>

#include "log/logger.h"
#include "platform/file_io.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Every entry below the folder: relative path -> content, "dir" or "link:<to>".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Errors end the walk instead of throwing, so a folder that does not exist yields an empty map.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Keys use forward slashes, so they compare the same whatever the platform's separator.
    const std::string rel = fs::relative(it->path(), root).generic_string();
    // Links are recorded by target and not followed, so comparing trees before and after catches a
    // link that was replaced or written through.
    if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = read_file(it->path());
  }
  return out;
}

void set_mtime(const fs::path& path, std::int64_t seconds) {
  // Access and modification time both get the same value. lutimes changes a link itself rather
  // than its target, and a failure is recorded as fatal and returns from this helper.
  timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

// Each test gets a fresh temporary data folder and a service bound to it. The instance folder
// itself is not created here, which the checks for a missing instance rely on.
class Addons : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  LauncherService service;
  // Used as the folder name under instances/ and passed to every service call.
  const std::string key = "o_p__pack";
  fs::path instance;

  void SetUp() override {
    service.data_dir = dir.path();
    service.logger = logger;
    // The settings store lives in the temporary folder, so install_dir, and with it the instance
    // path, resolves under it.
    service.settings = std::make_shared<storage::SettingsStore>(dir.path(), *logger);
    instance = fs::path(storage::load_settings(*service.settings).install_dir) / "instances" / key;
  }

  // Writes a state file marking each given path as managed, with a fixed hash, size 1 and mtime 0.
  // Only the paths matter to these tests. Each path is JSON-encoded, so "mods\\x.jar" reaches the
  // file as a literal backslash.
  void manage(const std::vector<std::string>& paths) {
    std::string managed;
    for (const auto& p : paths) {
      // A comma goes between entries and none before the first, keeping the object valid JSON.
      if (!managed.empty()) managed += ",";
      managed += nlohmann::json(p).dump() + R"(:{"sha256":")" + std::string(64, 'a') +
                 R"(","size":1,"mtimeMs":0,"mode":"managed"})";
    }
    // The whole state file is rewritten, so only the last call's list counts.
    write_file(instance / ".vexalauncher/state.json",
               R"({"schemaVersion":1,"packId":"pack","version":"1.0","updatedAt":"2024-01-01T00:00:00.000Z",)"
               R"("managed":{)" +
                   managed + "}}");
  }

  std::vector<std::string> listed_files() {
    std::vector<std::string> out;
    // File names come in listing order, which is sorted ignoring case.
    for (const auto& a : list_instance_content(instance).addons) out.push_back(a.file_name);
    return out;
  }
};

TEST_F(Addons, ListingShowsEachCategorysEntriesByDisplayNameAndTellsPackFilesApart) {
  write_file(instance / "mods/Sodium.jar", "sodium");
  write_file(instance / "mods/Create_Mod-0.5.JAR.disabled", "create");
  // A name that is only an extension still counts as a mod, and its display name stays ".jar".
  write_file(instance / "mods/.jar", "bare");
  // Files without a recognised extension, like this and readme.txt, do not appear in the listing.
  write_file(instance / "mods/notes.txt", "text");
  // A directory with a .jar name is not listed as a mod.
  fs::create_directories(instance / "mods/folder.jar");
  // A shaderpack may be a folder: it is listed under the folder's own name with size 0.
  write_file(instance / "shaderpacks/Complementary/shaders.properties", "x");
  write_file(instance / "shaderpacks/BSL_v8.zip", "bsl!");
  write_file(instance / "resourcepacks/readme.txt", "text");
  write_file(instance / "resourcepacks/Faithful-32x.zip.disabled", "faithful");
  // A link is listed under its own name with size 0, not its target's size.
  fs::create_symlink("/etc/hostname", instance / "resourcepacks/linked.zip");
  // Managed paths match ignoring case, with either slash and ignoring a .disabled suffix, so the
  // disabled mod entry and the shaderpack zip both come out as from the pack.
  manage({"mods\\CREATE_MOD-0.5.jar", "shaderpacks/bsl_v8.zip"});

  const auto view = list_instance_content(instance);
  EXPECT_TRUE(view.instance_exists);
  // Fields in order: file name, display name, category, from pack, enabled, size in bytes. Items
  // are sorted ignoring case: "linked.zip" sorts before the name starting with capital S, which a
  // byte-wise order would not do. Display names drop the extension and .disabled and turn
  // underscores and dashes into spaces, and a .disabled name is listed as not enabled.
  const std::vector<PackAddonItem> want = {
      {".jar", ".jar", AddonCategory::mod, false, true, 4},
      {"BSL_v8.zip", "BSL v8", AddonCategory::shader, true, true, 4},
      {"Complementary", "Complementary", AddonCategory::shader, false, true, 0},
      {"Create_Mod-0.5.JAR.disabled", "Create Mod 0.5", AddonCategory::mod, true, false, 6},
      {"Faithful-32x.zip.disabled", "Faithful 32x", AddonCategory::resourcepack, false, false, 8},
      {"linked.zip", "linked", AddonCategory::resourcepack, false, true, 0},
      {"Sodium.jar", "Sodium", AddonCategory::mod, false, true, 6},
  };
  EXPECT_EQ(view.addons, want);
  EXPECT_TRUE(view.backups.empty());

  const auto j = to_json(view);
  // Index 3 is the disabled mod in the sorted order. In JSON, from pack appears as source "pack".
  EXPECT_EQ(j["addons"][3].dump(),
            R"({"fileName":"Create_Mod-0.5.JAR.disabled","name":"Create Mod 0.5","category":"mod","source":"pack",)"
            R"("enabled":false,"sizeBytes":6})");
  // The view's members serialise in key order, so the last one is instanceExists.
  EXPECT_EQ(j.back(), true);

  // A damaged state file protects nothing.
  write_file(instance / ".vexalauncher/state.json", "{");
  // Listing still succeeds on an unparseable state file, and each entry then counts as the
  // player's own.
  for (const auto& a : list_instance_content(instance).addons) EXPECT_FALSE(a.from_pack) << a.file_name;
}

TEST_F(Addons, BackupsNewestFirstWithEveryFileOfTheirTreesAndNoInstanceIsNoError) {
  // No instance folder yet: listing returns the empty view rather than an error.
  EXPECT_EQ(list_pack_content(service, key), PackContentView{});
  EXPECT_EQ(to_json(PackContentView{}).dump(), R"({"addons":[],"backups":[],"instanceExists":false})");

  const fs::path backups = instance / ".vexalauncher/backups";
  // Each subfolder of backups is one set, and its count is every file at any depth: this set holds
  // two at the top and three in config, so it counts 5.
  write_file(backups / "2024-01-01T10-00-00Z/a.txt", "a");
  write_file(backups / "2024-01-01T10-00-00Z/b.txt", "b");
  write_file(backups / "2024-01-01T10-00-00Z/config/c.txt", "c");
  write_file(backups / "2024-01-01T10-00-00Z/config/d.txt", "d");
  write_file(backups / "2024-01-01T10-00-00Z/config/e.txt", "e");
  write_file(backups / "2025-06-02T08-00-00Z/mods/x.jar", "x");
  // A loose file directly in backups is no set and is not listed.
  write_file(backups / "stray.txt", "not a set");
  // Sets still being put together, by this process or by one a kill ended: not backups.
  write_file(test::temp_file_of(backups / "2025-07-01T00-00-00.000Z", platform::process_id()) / "mods/y.jar", "y");
  write_file(test::temp_file_of(backups / "2025-07-02T00-00-00.000Z", test::ended_process_id()) / "z.txt", "z");
  // The newer-named set gets the later modification time, so the expected list has it first.
  set_mtime(backups / "2024-01-01T10-00-00Z", 1704103200);
  set_mtime(backups / "2025-06-02T08-00-00Z", 1748851200);

  auto view = list_pack_content(service, key);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->instance_exists);
  // Each item holds the folder name, a label with the dashes of the time part turned into colons,
  // and the file count. The newer set holds only x.jar, so its count is 1.
  const std::vector<PackBackupItem> want = {{"2025-06-02T08-00-00Z", "2025-06-02T08:00:00Z", 1},
                                            {"2024-01-01T10-00-00Z", "2024-01-01T10:00:00Z", 5}};
  EXPECT_EQ(view->backups, want);
}

TEST(AddonNames, OnlyOnePlainNameIsAccepted) {
  // Surrounding whitespace, tabs included, is trimmed before the name is checked.
  EXPECT_EQ(validate_addon_file_name("  Sodium.jar\t"), "Sodium.jar");
  EXPECT_EQ(validate_addon_file_name("C:evil.jar"), "C:evil.jar");  // a plain name on this system
  // Empty, blank and dot names and anything with either slash are refused with the same error. The
  // error quotes the name as given, untrimmed.
  for (std::string_view bad : {"", "   ", ".", "..", "../x.jar", "a/b.jar", "a\\b.jar", "/etc/passwd"}) {
    auto r = validate_addon_file_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), user_error(ErrorCode::filesystem, "Некорректное имя файла",
                                    "Имя «" + std::string(bad) + "» содержит недопустимые символы."));
  }
  // The explicit length keeps the NUL inside the view, and a name with an embedded NUL is refused.
  EXPECT_FALSE(validate_addon_file_name(std::string_view("a\0b.jar", 7)));

  EXPECT_EQ(json::read<AddonCategory>(json::Value("shader")), AddonCategory::shader);
  // A category reads from a plain string or from an object with a single key whose value is null.
  EXPECT_EQ(json::read<AddonCategory>(json::Value::parse(R"({"resourcepack":null})")), AddonCategory::resourcepack);
  // Wrong case, the folder name, a non-null value, two keys and a number all fail to read.
  for (const char* bad : {R"("Mod")", R"("mods")", R"({"mod":1})", R"({"mod":null,"shader":null})", "3"})
    EXPECT_FALSE(json::read<AddonCategory>(json::Value::parse(bad))) << bad;
  // Folder values use the dashed folder name, and wrong case fails.
  EXPECT_EQ(json::read<PackFolder>(json::Value("crash-reports")), PackFolder::crash_reports);
  EXPECT_FALSE(json::read<PackFolder>(json::Value("Backups")));
}

TEST_F(Addons, TogglingRenamesBothWaysAndRefusesPackFilesMissingOnesAndTakenNames) {
  write_file(instance / "mods/Sodium.jar", "sodium");
  write_file(instance / "mods/Foo.JAR.DISABLED", "foo");
  write_file(instance / "shaderpacks/BSL/a.txt", "a");
  // The managed path uses a backslash, yet it still protects the file on disk and its disabled
  // name below.
  manage({"mods\\Create.jar"});
  write_file(instance / "mods/Create.jar", "create");

  // The name is trimmed first. Disabling appends .disabled, and the result carries the refreshed
  // listing.
  auto off = toggle_addon(service, key, AddonCategory::mod, " Sodium.jar ");
  ASSERT_TRUE(off) << off.error().text();
  EXPECT_EQ(read_file(instance / "mods/Sodium.jar.disabled"), "sodium");
  EXPECT_FALSE(fs::exists(instance / "mods/Sodium.jar"));
  auto sodium = std::find_if(off->addons.begin(), off->addons.end(), [](auto& a) { return a.name == "Sodium"; });
  ASSERT_NE(sodium, off->addons.end());
  EXPECT_FALSE(sodium->enabled);
  ASSERT_TRUE(toggle_addon(service, key, AddonCategory::mod, "Sodium.jar.disabled"));
  EXPECT_EQ(read_file(instance / "mods/Sodium.jar"), "sodium");
  // Enabling strips the suffix in any case and leaves the rest of the name as it was:
  // Foo.JAR.DISABLED becomes Foo.JAR.
  ASSERT_TRUE(toggle_addon(service, key, AddonCategory::mod, "Foo.JAR.DISABLED"));
  EXPECT_EQ(read_file(instance / "mods/Foo.JAR"), "foo");
  // A shaderpack folder is toggled by renaming the folder itself.
  ASSERT_TRUE(toggle_addon(service, key, AddonCategory::shader, "BSL"));
  EXPECT_EQ(read_file(instance / "shaderpacks/BSL.disabled/a.txt"), "a");

  const auto before = tree(instance);
  // Neither name exists on disk, yet both are refused as protected rather than as missing, so the
  // manifest check comes first.
  for (const char* name : {"create.jar", "Create.jar.disabled"}) {
    auto refused = toggle_addon(service, key, AddonCategory::mod, name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(),
              user_error(ErrorCode::filesystem, "Файл защищён манифестом сборки",
                         "Основные файлы сборки нельзя отключать, чтобы сохранить совместимость с сервером."));
  }
  // The not-found error names the file and the category folder.
  auto ghost = toggle_addon(service, key, AddonCategory::mod, "ghost.jar");
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error(),
            user_error(ErrorCode::filesystem, "Файл не найден", "Файл «ghost.jar» не существует в папке mods/."));

  // Both names there: neither is overwritten.
  write_file(instance / "mods/Sodium.jar.disabled", "older sodium");
  const auto both = tree(instance);
  // Disabling would land on the existing .disabled file, so the call fails and the tree stays as
  // it was.
  auto taken = toggle_addon(service, key, AddonCategory::mod, "Sodium.jar");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, ErrorCode::filesystem);
  EXPECT_EQ(taken.error().title, "Файл уже существует");
  EXPECT_EQ(tree(instance), both);
  // Taking away the extra file brings back the earlier snapshot, which shows none of the refusals
  // changed anything.
  fs::remove(instance / "mods/Sodium.jar.disabled");
  EXPECT_EQ(tree(instance), before);
}

TEST_F(Addons, DeletingRemovesTheEntryItselfAndNothingElse) {
  // A second folder outside the instance holds the file that the links point at.
  test::TempDir outside;
  write_file(outside / "precious.jar", "precious");
  write_file(instance / "mods/Sodium.jar", "sodium");
  write_file(instance / "shaderpacks/BSL/shaders/a.txt", "a");
  fs::create_directories(instance / "mods");
  fs::create_symlink(outside / "precious.jar", instance / "mods/linked.jar");
  fs::create_symlink(outside.path(), instance / "shaderpacks/linked.zip");
  // Lowercase managed path, while the file on disk is Create.jar.
  manage({"mods/create.jar"});
  write_file(instance / "mods/Create.jar", "create");

  ASSERT_TRUE(delete_addon(service, key, AddonCategory::mod, "Sodium.jar"));
  ASSERT_TRUE(delete_addon(service, key, AddonCategory::shader, "BSL"));
  // Deleting a link removes only the link, and both targets survive, as the comparison further
  // down shows.
  ASSERT_TRUE(delete_addon(service, key, AddonCategory::mod, "linked.jar"));
  ASSERT_TRUE(delete_addon(service, key, AddonCategory::shader, "linked.zip"));
  // Deleting a name that is not there succeeds.
  auto ghost = delete_addon(service, key, AddonCategory::mod, "ghost.jar");
  ASSERT_TRUE(ghost);
  EXPECT_EQ(listed_files(), std::vector<std::string>{"Create.jar"});
  // Upper case still matches the managed entry, so the delete is refused and the file stays.
  auto refused = delete_addon(service, key, AddonCategory::mod, "CREATE.JAR");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Нельзя удалить обязательный файл из основы сборки.");
  EXPECT_EQ(read_file(instance / "mods/Create.jar"), "create");
  EXPECT_EQ(tree(outside.path()), (std::map<std::string, std::string>{{"precious.jar", "precious"}}));
  // The shaderpack folder went with all its contents.
  EXPECT_FALSE(fs::exists(instance / "shaderpacks/BSL"));
}

TEST_F(Addons, ImportCopiesUnderTheOwnNameAndNeverWritesThroughALink) {
  test::TempDir picked;
  write_file(picked / "Sodium.jar", "sodium 2");
  write_file(picked / "Lithium.jar", "lithium");
  write_file(picked / "evil.jar", "replacement");

  // Into a pack that was never installed: the instance and its folder appear.
  auto first = import_addons(service, key, AddonCategory::mod, {picked / "Sodium.jar", picked / "Lithium.jar"});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(first->instance_exists);
  EXPECT_EQ(listed_files(), (std::vector<std::string>{"Lithium.jar", "Sodium.jar"}));

  // An add-on of that name is replaced; a link of that name is replaced as a link.
  test::TempDir outside;
  write_file(outside / "precious.jar", "precious");
  write_file(instance / "mods/Sodium.jar", "sodium 1");
  // In mods, evil.jar is now a link to a file outside the instance.
  fs::create_symlink(outside / "precious.jar", instance / "mods/evil.jar");
  ASSERT_TRUE(import_addons(service, key, AddonCategory::mod, {picked / "Sodium.jar", picked / "evil.jar"}));
  EXPECT_EQ(read_file(instance / "mods/Sodium.jar"), "sodium 2");
  EXPECT_FALSE(fs::is_symlink(instance / "mods/evil.jar"));
  EXPECT_EQ(read_file(instance / "mods/evil.jar"), "replacement");
  EXPECT_EQ(read_file(outside / "precious.jar"), "precious");

  // A category folder that leads elsewhere is refused before anything is copied.
  fs::create_directories(instance / "resourcepacks");
  fs::remove(instance / "resourcepacks");
  // The category folder itself becomes a link to the folder outside.
  fs::create_symlink(outside.path(), instance / "resourcepacks");
  write_file(picked / "pack.zip", "zip");
  auto refused = import_addons(service, key, AddonCategory::resourcepack, {picked / "pack.zip"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().title, "Небезопасная ссылка");
  // precious.jar is reachable through the link, and toggling and deleting it still fail.
  EXPECT_FALSE(toggle_addon(service, key, AddonCategory::resourcepack, "precious.jar"));
  EXPECT_FALSE(delete_addon(service, key, AddonCategory::resourcepack, "precious.jar"));
  EXPECT_EQ(tree(outside.path()), (std::map<std::string, std::string>{{"precious.jar", "precious"}}));

  // A picked folder is no add-on; what was copied before it stays.
  fs::create_directories(picked / "folder.jar");
  write_file(picked / "Extra.jar", "extra");
  auto folder = import_addons(service, key, AddonCategory::mod, {picked / "Extra.jar", picked / "folder.jar"});
  ASSERT_FALSE(folder);
  EXPECT_EQ(read_file(instance / "mods/Extra.jar"), "extra");
  // No entry with a .tmp extension is left in mods after the failed import.
  for (const auto& entry : fs::directory_iterator(instance / "mods"))
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

TEST_F(Addons, NamesAndKeysFromOutsideNeverMakeAPathOutsideTheFolder) {
  // A file one level above mods, which a traversal name would reach.
  write_file(instance / "x.jar", "beside mods");
  write_file(instance / "mods/a.jar", "a");
  // Snapshot of the whole data folder: no refused call may change anything in it.
  const auto before = tree(dir.path());
  for (std::string_view bad : {"../x.jar", "a/../../x.jar", "..", "a\\b.jar", "/etc/passwd"}) {
    EXPECT_FALSE(toggle_addon(service, key, AddonCategory::mod, bad)) << bad;
    EXPECT_FALSE(delete_addon(service, key, AddonCategory::mod, bad)) << bad;
  }
  // The part before the NUL would name a missing file, and deleting a missing file succeeds. The
  // failure here therefore comes from the NUL itself.
  EXPECT_FALSE(delete_addon(service, key, AddonCategory::mod, std::string_view("x.jar\0/../../a", 15)));
  // Keys that climb out or hold a slash are refused as an invalid pack id whose message is the
  // key. Listing and folder preparation refuse them as well.
  for (std::string_view bad_key : {"..", "a/b", "../instances"}) {
    auto r = delete_addon(service, bad_key, AddonCategory::mod, "a.jar");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              user_error(ErrorCode::manifest_invalid, "Некорректный идентификатор сборки", std::string(bad_key)));
    EXPECT_FALSE(list_pack_content(service, bad_key));
    EXPECT_FALSE(prepare_pack_folder(service, bad_key, PackFolder::root));
  }
  EXPECT_EQ(tree(dir.path()), before);
}

TEST_F(Addons, FoldersToOpenAreMadeAbsoluteAndCreated) {
  // Preparing a folder creates it when absent and returns an absolute path.
  auto backups = prepare_pack_folder(service, key, PackFolder::backups);
  ASSERT_TRUE(backups);
  EXPECT_TRUE(backups->is_absolute());
  EXPECT_EQ(*backups, instance / ".vexalauncher" / "backups");
  EXPECT_TRUE(fs::is_directory(*backups));
  // The root folder is the instance path itself.
  EXPECT_EQ(prepare_pack_folder(service, key, PackFolder::root), instance);
  EXPECT_EQ(prepare_pack_folder(service, key, PackFolder::crash_reports), instance / "crash-reports");
  EXPECT_TRUE(fs::is_directory(instance / "crash-reports"));
}

}  // namespace
}  // namespace vexa
