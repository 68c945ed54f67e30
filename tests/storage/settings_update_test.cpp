/*
 * Tests update_settings and normalize_catalog_url. A patch, read from JSON or built by a function
 * from the current settings, is checked, merged into the cached record and saved. A refused patch
 * leaves both the cache and the file as they were. The checks run in a fixed order, and the first
 * failure's UserError is returned: catalogue before resolution, repositories before memory, and
 * width before height and before the JVM arguments. The fixture machine has 8 GiB, so memory
 * limits name 8192. Further tests run many updates at once against one store and require every
 * change to land.
 */
#include <unistd.h>

#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/strict.h"
#include "storage/settings_update.h"
#include "store_fixture.h"

namespace vexa::storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::mib;

// Reads the patch through the same strict reader real patches use. If it does not read, the
// failure is recorded and an empty patch is returned so the test can go on.
SettingsPatch patch_of(const ordered_json& j) {
  auto p = json::read_text<SettingsPatch>(j.dump());
  if (!p) ADD_FAILURE() << "patch does not read: " << p.error().text();
  return p.value_or(SettingsPatch{});
}

// Builds long strings for the length limits; repeating "д" or "я" gives two UTF-8 bytes per
// character.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Builds a JSON array of one or two entries, for customRepos lists.
ordered_json arr(ordered_json a) { return ordered_json::array({std::move(a)}); }
ordered_json arr(ordered_json a, ordered_json b) { return ordered_json::array({std::move(a), std::move(b)}); }

// Builds a list of n copies of one repository entry, for the 100-entry limit.
ordered_json repos(std::size_t n, const ordered_json& entry) {
  ordered_json list = ordered_json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(entry);
  return list;
}

// A machine of 8 GiB: memory checks name 8192 as the upper bound.
class SettingsUpdateTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  // The memory query answers 8192 MiB, so memory checks accept 1024 to 8192.
  SettingsStore store{dir.path(), logger, [] { return std::optional<std::uint64_t>(8192 * mib); }};
  fs::path settings_file() const { return dir.path() / "settings.json"; }
};

// Builds the error most checks return: ErrorCode::unknown with a title and a message.
UserError plain(std::string title, std::string message) {
  return user_error(ErrorCode::unknown, std::move(title), std::move(message));
}

// One error is shared by every JVM-argument check: too long, line feed, carriage return or NUL.
const UserError jvm_error = plain("Некорректные JVM-аргументы",
                                  "Аргументы JVM не должны превышать 2000 символов или содержать переносы строк.");

// One row: a label, the patch as JSON, and the exact error it must produce.
struct RefusalCase {
  const char* name;
  ordered_json patch;
  UserError error;
};

// Every row must be refused with its own error, and afterwards both the cached record and the file
// must match the state taken before the loop.
TEST_F(SettingsUpdateTest, EveryCheckRefusesWithItsText) {
  const auto bad_dir = user_error(ErrorCode::filesystem, "Некорректная папка", "Укажите путь к папке установки.");
  const auto repo_url = [](std::string m) { return invalid_repo_error(std::move(m)); };
  const ordered_json good_repo = {{"repo", "owner/name"}};
  // Folder length counts bytes: 600 Cyrillic letters are 1200 bytes and are refused, though they
  // are far fewer than 1024 characters. JVM-argument length counts characters instead: 2001
  // letters are refused. The folder check treats a no-break space as blank. The catalogue host
  // must be GitHub's, and a host that only begins with github.com is refused. With 101
  // repositories the count check answers before any entry is judged. The last three rows pin which
  // check answers when two fail.
  const RefusalCase cases[] = {
      {"folder of blanks", {{"installDir", " \t\u00a0 "}}, bad_dir},
      {"folder of 1025 bytes", {{"installDir", "/" + repeat("a", 1024)}}, bad_dir},
      {"Cyrillic folder of 1200 bytes", {{"installDir", repeat("д", 600)}}, bad_dir},
      {"catalogue not a URL", {{"catalogUrl", "not a url"}}, repo_url("Некорректная ссылка на каталог")},
      {"catalogue without host", {{"catalogUrl", "https://"}}, repo_url("Некорректная ссылка на каталог")},
      {"catalogue over http",
       {{"catalogUrl", "http://raw.githubusercontent.com/o/r/main/c.json"}},
       repo_url("Ссылка на каталог должна начинаться с https://")},
      {"catalogue over ftp",
       {{"catalogUrl", "ftp://github.com/o/r"}},
       repo_url("Ссылка на каталог должна начинаться с https://")},
      {"catalogue elsewhere",
       {{"catalogUrl", "https://example.com/catalog.json"}},
       repo_url("Каталог должен находиться на GitHub (raw.githubusercontent.com)")},
      {"catalogue on a GitHub look-alike",
       {{"catalogUrl", "https://github.com.evil.example/o/r/blob/main/c.json"}},
       repo_url("Каталог должен находиться на GitHub (raw.githubusercontent.com)")},
      {"101 repositories, all bad",
       {{"customRepos", repos(101, {{"repo", "bad"}})}},
       plain("Слишком много репозиториев", "Максимум 100 репозиториев.")},
      {"repository with two slashes",
       {{"customRepos", arr({{"repo", "a/b/c"}})}},
       plain("Некорректный репозиторий", "a/b/c")},
      {"owner of 40 characters",
       {{"customRepos", arr({{"repo", repeat("o", 40) + "/n"}})}},
       plain("Некорректный репозиторий", repeat("o", 40) + "/n")},
      {"repository with ..", {{"customRepos", arr({{"repo", "a/b..c"}})}}, plain("Некорректный репозиторий", "a/b..c")},
      {"repository with blank", {{"customRepos", arr({{"repo", " a/b"}})}}, plain("Некорректный репозиторий", " a/b")},
      {"repository with line break",
       {{"customRepos", arr({{"repo", "a/b\n"}})}},
       plain("Некорректный репозиторий", "a/b\n")},
      {"second entry bad", {{"customRepos", arr(good_repo, {{"repo", ""}})}}, plain("Некорректный репозиторий", "")},
      {"branch with ..",
       {{"customRepos", arr({{"repo", "a/b"}, {"branch", "x..y"}})}},
       plain("Некорректная ветка", "x..y")},
      {"branch empty", {{"customRepos", arr({{"repo", "a/b"}, {"branch", ""}})}}, plain("Некорректная ветка", "")},
      {"branch with line break",
       {{"customRepos", arr({{"repo", "a/b"}, {"branch", "main\n"}})}},
       plain("Некорректная ветка", "main\n")},
      {"path with back-slash",
       {{"customRepos", arr({{"repo", "a/b"}, {"path", "ForLauncher\\pack.json"}})}},
       plain("Некорректный путь в репозитории", "ForLauncher\\pack.json")},
      {"path going up",
       {{"customRepos", arr({{"repo", "a/b"}, {"path", "../pack.json"}})}},
       plain("Некорректный путь в репозитории", "../pack.json")},
      {"absolute path",
       {{"customRepos", arr({{"repo", "a/b"}, {"path", "/pack.json"}})}},
       plain("Некорректный путь в репозитории", "/pack.json")},
      {"width 639", {{"resolution", {{"width", 639}}}}, plain("Некорректная ширина окна", "Допустимо от 640 до 7680.")},
      {"width 7681",
       {{"resolution", {{"width", 7681}}}},
       plain("Некорректная ширина окна", "Допустимо от 640 до 7680.")},
      {"height 479",
       {{"resolution", {{"height", 479}}}},
       plain("Некорректная высота окна", "Допустимо от 480 до 4320.")},
      {"height 4321",
       {{"resolution", {{"height", 4321}}}},
       plain("Некорректная высота окна", "Допустимо от 480 до 4320.")},
      {"width wins over height",
       {{"resolution", {{"width", 100}, {"height", 100}}}},
       plain("Некорректная ширина окна", "Допустимо от 640 до 7680.")},
      {"2001 characters of arguments", {{"extraJvmArgs", repeat("я", 2001)}}, jvm_error},
      {"line feed in arguments", {{"extraJvmArgs", "-Xmx1G\n-Dx"}}, jvm_error},
      {"carriage return in arguments", {{"extraJvmArgs", "-Xmx1G\r"}}, jvm_error},
      {"NUL in arguments", {{"extraJvmArgs", std::string("-D\0x", 4)}}, jvm_error},
      {"memory 1023",
       {{"defaultMemoryMb", 1023}},
       plain("Некорректный объём памяти", "Укажите значение от 1024 до 8192 МБ.")},
      {"memory 8193",
       {{"defaultMemoryMb", 8193}},
       plain("Некорректный объём памяти", "Укажите значение от 1024 до 8192 МБ.")},
      {"pack memory 512",
       {{"packOverrides", {{"a/b@main:p", {{"memoryMb", 512}}}}}},
       plain("Некорректный объём памяти для сборки", "Для сборки «a/b@main:p» укажите от 1024 до 8192 МБ.")},
      {"pack arguments with line break", {{"packOverrides", {{"k", {{"extraJvmArgs", "a\nb"}}}}}}, jvm_error},
      {"catalogue checked before width",
       {{"resolution", {{"width", 1}}}, {"catalogUrl", "http://x"}},
       repo_url("Ссылка на каталог должна начинаться с https://")},
      {"repositories checked before memory",
       {{"defaultMemoryMb", 1}, {"customRepos", arr({{"repo", "x"}})}},
       plain("Некорректный репозиторий", "x")},
      {"width checked before arguments",
       {{"extraJvmArgs", "\n"}, {"resolution", {{"width", 1}}}},
       plain("Некорректная ширина окна", "Допустимо от 640 до 7680.")},
  };
  // The first load writes the default file, so there is a file text to compare against.
  const Settings before = load_settings(store);
  const std::string file_before = test::read_file(settings_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = update_settings(store, patch_of(c.patch));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(load_settings(store), before);
    // Refused patches must not touch the file, not even to rewrite the same content.
    EXPECT_EQ(test::read_file(settings_file()), file_before);
  }
}

// Each value sits exactly on a limit and must be accepted and saved.
TEST_F(SettingsUpdateTest, BoundaryValuesPass) {
  const ordered_json patches[] = {
      {{"resolution", {{"width", 640}, {"height", 480}}}},
      {{"resolution", {{"width", 7680}, {"height", 4320}}}},
      {{"defaultMemoryMb", 1024}},
      {{"defaultMemoryMb", 8192}},
      {{"extraJvmArgs", "-D" + repeat("я", 1998)}},  // 2000 characters, 3998 bytes
      {{"extraJvmArgs", ""}},
      {{"customRepos", repos(100, {{"repo", "owner/name"}})}},
      {{"customRepos", arr({{"repo", repeat("o", 39) + "/" + repeat("n", 100)}, {"branch", "feature/x.y_z-1"}})}},
      {{"customRepos", ordered_json::array()}},
      {{"packOverrides", {{"k", {{"memoryMb", 8192}, {"javaPath", "\n anything"}, {"extraJvmArgs", "-Dx"}}}}}},
  };
  for (const auto& p : patches) {
    SCOPED_TRACE(p.dump());
    auto result = update_settings(store, patch_of(p));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    // The returned record must equal both the cached record and what reads back from the file.
    EXPECT_EQ(load_settings(store), *result);
    EXPECT_EQ(json::read_text<Settings>(test::read_file(settings_file())).value(), *result);
  }
}

// Each member in the patch replaces its setting. The reader ignores unknown keys such as
// unknownKey.
TEST_F(SettingsUpdateTest, PatchMembersReplaceTheirSetting) {
  auto result = update_settings(store, patch_of({{"theme", "light"},
                                                 {"afterLaunch", "minimize"},
                                                 {"fullVerifyOnLaunch", true},
                                                 {"autoJoinServer", true},
                                                 {"autoCheckLauncherUpdates", false},
                                                 {"resizableWindow", true},
                                                 {"extraJvmArgs", "  -Xss2m "},
                                                 {"javaPath", "  /opt/jdk/bin/java\t"},
                                                 {"customRepos", arr({{"repo", "a/b"}})},
                                                 {"resolution", {{"fullscreen", true}}},
                                                 {"unknownKey", 1}}));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->theme, Theme::light);
  EXPECT_EQ(result->after_launch, AfterLaunch::minimize);
  EXPECT_TRUE(result->full_verify_on_launch);
  EXPECT_TRUE(result->auto_join_server);
  EXPECT_FALSE(result->auto_check_launcher_updates);
  EXPECT_TRUE(result->resizable_window);
  // JVM arguments keep their blanks, while the Java path is trimmed.
  EXPECT_EQ(result->extra_jvm_args, "  -Xss2m ");  // kept as given
  EXPECT_EQ(result->java_path, "/opt/jdk/bin/java");
  // The repository's missing branch and path take their defaults.
  EXPECT_EQ(result->custom_repos, (std::vector<CustomRepo>{{"a/b", "main", "ForLauncher/pack.json"}}));
  // A resolution patch merges into the stored one: only fullscreen changes, and 1280 by 720 is
  // kept.
  EXPECT_EQ(result->resolution, (Resolution{1280, 720, true}));

  // A path made only of blanks, including the ideographic space U+3000, clears the Java path.
  auto cleared = update_settings(store, patch_of({{"javaPath", " \u3000"}}));
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->java_path, std::nullopt);
}

// Sets a few non-default values first, so a patch that reset members would be noticed.
TEST_F(SettingsUpdateTest, NullMembersAndEmptyPatchChangeNothing) {
  ASSERT_TRUE(update_settings(store, patch_of({{"defaultMemoryMb", 4096},
                                               {"javaPath", "/usr/bin/java"},
                                               {"theme", "dark"},
                                               {"packOverrides", {{"k", {{"memoryMb", 2048}}}}}}))
                  .has_value());
  const Settings before = load_settings(store);
  ordered_json all_null = ordered_json::object();
  for (const char* key : {"theme", "installDir", "catalogUrl", "customRepos", "defaultMemoryMb", "javaPath",
                          "resolution", "afterLaunch", "fullVerifyOnLaunch", "autoJoinServer", "extraJvmArgs",
                          "autoCheckLauncherUpdates", "resizableWindow", "packOverrides"}) {
    // Every member set to null means "leave this setting as it is".
    all_null[key] = nullptr;
  }
  // Three patches: every member null, an empty object, and a resolution with only a null width.
  // None of them may change anything.
  for (const auto& p : {all_null, ordered_json::object(), ordered_json{{"resolution", {{"width", nullptr}}}}}) {
    SCOPED_TRACE(p.dump());
    auto result = update_settings(store, patch_of(p));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(*result, before);
    EXPECT_EQ(json::read_text<Settings>(test::read_file(settings_file())).value(), before);
  }
}

// These patches fail in the strict reader itself, before update_settings is ever called. The
// reasons are unknown enum names, a negative or fractional number, a repository with no repo, a
// wrong type, and a key given twice.
TEST_F(SettingsUpdateTest, UnreadablePatchesAreRefusedByTheReader) {
  const char* texts[] = {
      R"({"theme":"blue"})",
      R"({"afterLaunch":"exit"})",
      R"({"defaultMemoryMb":-1})",
      R"({"defaultMemoryMb":2048.5})",
      R"({"customRepos":[{"branch":"main"}]})",
      R"({"resizableWindow":"yes"})",
      R"({"theme":"dark","theme":"light"})",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(json::read_text<SettingsPatch>(text).has_value()) << text;
  }
}

struct UrlCase {
  const char* given;
  const char* stored;
};

// A github.com blob link becomes a raw link with the blob segment dropped, and its query and
// fragment go with it. Host case and port 443 are dropped, doubled slashes collapse, and non-ASCII
// or space characters are percent-encoded as UTF-8. Links that are not blob links to a file, such
// as tree links or a blob with no path, are kept as given, with only host case and port tidied.
TEST_F(SettingsUpdateTest, CatalogueAddressIsNormalised) {
  const UrlCase cases[] = {
      {"https://github.com/Owner/Repo/blob/main/catalog/catalog.json?raw=true#top",
       "https://raw.githubusercontent.com/Owner/Repo/main/catalog/catalog.json"},
      {"https://GitHub.com/o/r/blob/dev/c.json", "https://raw.githubusercontent.com/o/r/dev/c.json"},
      {"https://github.com//o//r/blob/main/c.json", "https://raw.githubusercontent.com/o/r/main/c.json"},
      {"https://github.com/o/r/blob/main/каталог.json",
       "https://raw.githubusercontent.com/o/r/main/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3.json"},
      {"https://github.com/o/r/blob/main", "https://github.com/o/r/blob/main"},
      {"https://github.com/o/r/tree/main/c.json", "https://github.com/o/r/tree/main/c.json"},
      {"https://github.com:443/o/r?x=1", "https://github.com/o/r?x=1"},
      {"HTTPS://RAW.GitHubUserContent.com:443/o/r/main/c.json", "https://raw.githubusercontent.com/o/r/main/c.json"},
      {"https://raw.githubusercontent.com", "https://raw.githubusercontent.com/"},
      {"https://raw.githubusercontent.com/o/r/main/a b.json", "https://raw.githubusercontent.com/o/r/main/a%20b.json"},
      // Back-slashes read as slashes, whatever comes before the address.
      {"https:\\\\github.com\\o\\r\\blob\\main\\c.json", "https://raw.githubusercontent.com/o/r/main/c.json"},
      {"\x01https://github.com\\o\\r\\blob\\main\\c.json", "https://raw.githubusercontent.com/o/r/main/c.json"},
      {"\x1f https://github.com/o/r/blob/main/c.json\x02", "https://raw.githubusercontent.com/o/r/main/c.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto direct = normalize_catalog_url(c.given);
    // Each given address must be accepted, not only rewritten.
    ASSERT_TRUE(direct.has_value()) << direct.error().text();
    EXPECT_EQ(*direct, c.stored);
    EXPECT_EQ(normalize_catalog_url(*direct).value(), *direct);  // stored addresses stay as they are
  }
  // Through update_settings the surrounding blanks are trimmed before the same normalisation.
  auto through_update =
      update_settings(store, patch_of({{"catalogUrl", "  https://github.com/o/r/blob/main/c.json?x  "}}));
  ASSERT_TRUE(through_update.has_value());
  EXPECT_EQ(through_update->catalog_url, "https://raw.githubusercontent.com/o/r/main/c.json");
  // An all-blank catalogue address is stored as an empty string, not refused.
  auto emptied = update_settings(store, patch_of({{"catalogUrl", " \t "}}));
  ASSERT_TRUE(emptied.has_value());
  EXPECT_EQ(emptied->catalog_url, "");
}

// A relative folder is resolved against the current directory, with "." and ".." removed and
// blanks trimmed, then created and probed by writing a file.
TEST_F(SettingsUpdateTest, InstallationFolderIsMadeAbsoluteAndProbed) {
  const fs::path old_cwd = fs::current_path();
  // The current directory is process-wide, so it is set only around the one call.
  fs::current_path(dir.path());
  auto result = update_settings(store, patch_of({{"installDir", "  games/./vexa/../vexa2  "}}));
  // Restored before any ASSERT can return early from the test.
  fs::current_path(old_cwd);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const fs::path expected = dir.path() / "games" / "vexa2";
  EXPECT_EQ(result->install_dir, expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_TRUE(fs::is_empty(expected));  // the probe file is gone
}

// A path below a regular file cannot be created, which gives the filesystem error with a hint to
// pick another folder.
TEST_F(SettingsUpdateTest, FolderThatCannotBeCreatedIsRefusedWithHint) {
  test::write_file(dir / "plain-file", "x");
  const fs::path wanted = dir / "plain-file" / "games";
  auto result = update_settings(store, patch_of({{"installDir", wanted.string()}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), with_hint(user_error(ErrorCode::filesystem, "Папка недоступна для записи",
                                                 "Лаунчер не может создавать файлы в папке «" + wanted.string() + "»."),
                                      "Выберите другую папку, например в каталоге пользователя."));
}

// The folder is created while the patch is being checked, before the width check fails. So a
// refused patch can still leave the new folder, while the settings stay unchanged.
TEST_F(SettingsUpdateTest, LaterFailureKeepsSettingsButTheNewFolder) {
  const Settings before = load_settings(store);
  const fs::path wanted = dir / "new-games";
  auto result = update_settings(store, patch_of({{"installDir", wanted.string()}, {"resolution", {{"width", 100}}}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().title, "Некорректная ширина окна");
  EXPECT_EQ(load_settings(store), before);
  EXPECT_TRUE(fs::is_directory(wanted));
}

// A stored override with a line break in its arguments makes even an unrelated theme-only patch
// fail, because line breaks are checked on the merged record.
TEST_F(SettingsUpdateTest, BrokenStoredOverrideBlocksUpdatesUntilReplaced) {
  test::write_file(settings_file(), R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[],)"
                                    R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide",)"
                                    R"("fullVerifyOnLaunch":true,"packOverrides":{"k":{"extraJvmArgs":"-Da\n-Db"}}})");
  auto refused = update_settings(store, patch_of({{"theme", "light"}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), jvm_error);
  // Replacing packOverrides with an empty map removes the broken entry, and the same theme change
  // then passes.
  auto fixed = update_settings(store, patch_of({{"theme", "light"}, {"packOverrides", ordered_json::object()}}));
  ASSERT_TRUE(fixed.has_value()) << fixed.error().text();
  EXPECT_EQ(fixed->theme, Theme::light);
}

// Java reads the first word that is not an option as the class to run: a word without
// its "-" (a value cut at a blank) would start no game at all.
TEST_F(SettingsUpdateTest, WordsThatCannotBeJavaOptionsAreRefused) {
  // Error for a word that does not start with "-"; the message advises quoting values that contain
  // blanks.
  const auto not_option = [](std::string word) {
    return plain("Некорректные JVM-аргументы",
                 "«" + word +
                     "» — не JVM-аргумент: каждый JVM-аргумент начинается с «-». Значение с пробелом возьмите в "
                     "кавычки, например -Dимя=\"a b\".");
  };
  // Error for a quoted empty word.
  const UserError empty_word =
      plain("Некорректные JVM-аргументы", "Пустой аргумент (\"\") не может быть JVM-аргументом.");
  // Error for an option such as --add-opens that needs a following value but has none.
  const auto no_value = [](std::string option) {
    return plain("Некорректные JVM-аргументы", "После «" + option + "» должно идти его значение.");
  };
  // One row: argument text and the error expected, or none when it must be saved.
  struct Case {
    const char* text;
    std::optional<UserError> error;  // none: saved
  };
  // Quotes and back-slashes group a value with blanks into one word. "--add-opens" and "-cp" take
  // the next word as their value, and option-shaped words pass whatever Java will make of them.
  // Only the first bad word is named: "-Dx=a b c" reports b. An "@" argument file and a lone "-"
  // are refused.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-Xmx4G  -Dfile.encoding=UTF-8", std::nullopt},
      {"-Dx=\"a b\" -Dy='c d' -Dz=e\\ f", std::nullopt},
      {"-Dимя=значение -XX:+UseZGC", std::nullopt},
      {"-XX:+UseConcMarkSweepGC", std::nullopt},  // option-shaped: Java itself judges it
      {"--add-opens java.base/java.lang=ALL-UNNAMED --add-exports=a/b=ALL-UNNAMED", std::nullopt},
      {"-cp extra.jar", std::nullopt},
      {"-Dx=a b", not_option("b")},
      {"-Dx=a b c", not_option("b")},
      {"b -Xmx1G", not_option("b")},
      {"-Xmx1G @more.txt", not_option("@more.txt")},
      {"-Xmx1G -", not_option("-")},
      {"-Xmx1G \"\"", empty_word},
      {"-Xmx1G --add-opens", no_value("--add-opens")},
  };
  const Settings before = load_settings(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text is tried both as the global arguments and as a pack override, and the two must
    // agree.
    auto global = update_settings(store, patch_of({{"extraJvmArgs", c.text}}));
    auto pack = update_settings(store, patch_of({{"packOverrides", {{"k", {{"extraJvmArgs", c.text}}}}}}));
    if (!c.error) {
      ASSERT_TRUE(global.has_value()) << global.error().text();
      ASSERT_TRUE(pack.has_value()) << pack.error().text();
      EXPECT_EQ(global->extra_jvm_args, c.text);
      EXPECT_EQ(pack->pack_overrides.at("k").extra_jvm_args, c.text);
      // Clears both back to empty, so each row starts from the same state.
      ASSERT_TRUE(update_settings(store, patch_of({{"extraJvmArgs", ""}, {"packOverrides", ordered_json::object()}})));
      continue;
    }
    ASSERT_FALSE(global.has_value());
    EXPECT_EQ(global.error(), *c.error);
    ASSERT_FALSE(pack.has_value());
    EXPECT_EQ(pack.error(), *c.error);
    // A refused row must leave the record as it was before the loop.
    EXPECT_EQ(load_settings(store), before);
  }
}

// Words stored before they were checked (an older launcher, a hand edit) are judged by
// Java at launch; they never block changes that leave them alone.
TEST_F(SettingsUpdateTest, StoredWordsAreJudgedOnlyWhenChanged) {
  // Both stored argument strings contain an unquoted blank, so the word check would refuse them if
  // they were sent as new values.
  test::write_file(
      settings_file(),
      R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[],)"
      R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide",)"
      R"("fullVerifyOnLaunch":true,"extraJvmArgs":"-Dg=a b","packOverrides":{"k":{"extraJvmArgs":"-Dx=a b"}}})");
  // A patch that does not touch the arguments passes despite the stored words.
  auto theme = update_settings(store, patch_of({{"theme", "light"}}));
  ASSERT_TRUE(theme.has_value()) << theme.error().text();
  // The page sends the whole map when another pack's override changes.
  auto other = update_settings(
      store, patch_of({{"packOverrides", {{"k", {{"extraJvmArgs", "-Dx=a b"}}}, {"other", {{"memoryMb", 2048}}}}}}));
  ASSERT_TRUE(other.has_value()) << other.error().text();
  // The override for "k" is resent unchanged and is not judged, while "other" is added beside it.
  EXPECT_EQ(other->pack_overrides.at("k").extra_jvm_args, "-Dx=a b");
  EXPECT_EQ(other->extra_jvm_args, "-Dg=a b");

  // Changing the override's words makes them subject to the check, and the blank is refused.
  auto changed = update_settings(store, patch_of({{"packOverrides", {{"k", {{"extraJvmArgs", "-Dx=c d"}}}}}}));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().title, "Некорректные JVM-аргументы");
  // Resending the global arguments, even with their stored value, is judged and refused.
  auto global = update_settings(store, patch_of({{"extraJvmArgs", "-Dg=a b"}}));
  ASSERT_FALSE(global.has_value()) << "a save of the global words judges them";
}

// The stored 999999 is clamped to 8192 on load, so the empty patch passes the 1024 to 8192 check
// and saves 8192.
TEST_F(SettingsUpdateTest, StoredMemoryAboveTheMachineIsNormalisedBeforeTheCheck) {
  test::write_file(settings_file(),
                   R"({"theme":"dark","installDir":"/g","catalogUrl":"","customRepos":[],"defaultMemoryMb":999999,)"
                   R"("resolution":{"width":800,"height":600,"fullscreen":true},"afterLaunch":"hide",)"
                   R"("fullVerifyOnLaunch":true})");
  auto result = update_settings(store, SettingsPatch{});
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->default_memory_mb, 8192u);
}

TEST_F(SettingsUpdateTest, FailedSaveLeavesTheCache) {
  const Settings before = load_settings(store);
  // Replacing the data folder with a file makes the save fail.
  fs::remove_all(dir.path());
  test::write_file(dir.path(), "the data folder is now a file");
  auto result = update_settings(store, patch_of({{"theme", "dark"}}));
  EXPECT_FALSE(result.has_value());
  // A failed save must leave the cached record untouched.
  EXPECT_EQ(load_settings(store), before);
  // Puts a folder back at the fixture's path after the test.
  fs::remove(dir.path());
  fs::create_directory(dir.path());
}

// Ten patches, each touching a different member, run at once. Every member must land in both the
// cache and the file, so updates must not overwrite one another's changes. The rounds give more
// interleavings a chance.
TEST_F(SettingsUpdateTest, OverlappingUpdatesAllLand) {
  const ordered_json patches[] = {
      {{"theme", "dark"}},
      {{"afterLaunch", "hide"}},
      {{"fullVerifyOnLaunch", true}},
      {{"autoJoinServer", true}},
      {{"extraJvmArgs", "-Xss2m"}},
      {{"autoCheckLauncherUpdates", false}},
      {{"resizableWindow", true}},
      {{"javaPath", "/usr/bin/java"}},
      {{"defaultMemoryMb", 3000}},
      {{"resolution", {{"fullscreen", true}}}},
  };
  constexpr int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    test::TempDir data;
    // A fresh store each round, so the first load also happens under the race.
    SettingsStore fresh(data.path(), logger, [] { return std::optional<std::uint64_t>(8192 * mib); });
    const std::size_t n = std::size(patches);
    std::barrier start(static_cast<std::ptrdiff_t>(n));
    {
      std::vector<std::jthread> pool;
      for (const auto& p : patches) {
        // The patch is read on the main thread, in the capture, before the thread starts.
        pool.emplace_back([&, patch = patch_of(p)] {
          start.arrive_and_wait();
          // An ASSERT here ends only this thread's lambda, not the test.
          ASSERT_TRUE(update_settings(fresh, patch).has_value());
        });
      }
    }
    const Settings s = load_settings(fresh);
    EXPECT_EQ(s.theme, Theme::dark);
    EXPECT_EQ(s.after_launch, AfterLaunch::hide);
    EXPECT_TRUE(s.full_verify_on_launch);
    EXPECT_TRUE(s.auto_join_server);
    EXPECT_EQ(s.extra_jvm_args, "-Xss2m");
    EXPECT_FALSE(s.auto_check_launcher_updates);
    EXPECT_TRUE(s.resizable_window);
    EXPECT_EQ(s.java_path, "/usr/bin/java");
    EXPECT_EQ(s.default_memory_mb, 3000u);
    EXPECT_TRUE(s.resolution.fullscreen);
    EXPECT_EQ(json::read_text<Settings>(test::read_file(data / "settings.json")).value(), s);
  }
}

// The builder is called with the current record, and its patch is applied in the same update. If
// two appends were built from the same list, one would be lost and the count would fall short.
TEST_F(SettingsUpdateTest, ReadModifyWriteChangesDoNotLoseEachOther) {
  constexpr int threads = 16;
  // Clears the default repository first, so the final count equals the number of threads exactly.
  ASSERT_TRUE(update_settings(store, patch_of({{"customRepos", ordered_json::array()}})).has_value());
  std::barrier start(threads);
  {
    std::vector<std::jthread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        start.arrive_and_wait();
        auto result = update_settings(store, [i](const Settings& current) -> Result<SettingsPatch> {
          SettingsPatch p;
          p.custom_repos = current.custom_repos;
          // Only repo is set, so branch and path take their defaults.
          p.custom_repos->push_back(CustomRepo{"owner/repo" + std::to_string(i)});
          return p;
        });
        EXPECT_TRUE(result.has_value());
      });
    }
  }
  EXPECT_EQ(load_settings(store).custom_repos.size(), static_cast<std::size_t>(threads));
}

// An error from the builder is returned as it is, and nothing is saved.
TEST_F(SettingsUpdateTest, PatchBuilderErrorIsPassedOn) {
  const Settings before = load_settings(store);
  auto result =
      update_settings(store, [](const Settings&) -> Result<SettingsPatch> { return fail(invalid_repo_error("x")); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), invalid_repo_error("x"));
  EXPECT_EQ(load_settings(store), before);
}

}  // namespace
}  // namespace vexa::storage
