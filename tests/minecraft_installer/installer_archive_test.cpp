/*
 * Tests how an installer jar is read. read_installer_jar returns the two profile texts, copies
 * library entries under shared/libraries and data entries under the work folder, and drops any
 * entry that would land outside them. extract_installer_entry pulls out one named entry. The file
 * also checks how read_install_profile chooses between the legacy and modern forms, the side
 * filter in client_processors, and the single-pass expansion and size limit of
 * resolve_processor_value and substitute_processor_arg. It ends with how forge_full_version and
 * forge_install_target build versions, folders and download addresses.
 */
#include "minecraft_installer/installer_archive.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "archive/archive_fixture.h"
#include "log/logger.h"
#include "minecraft_installer/forge.h"
#include "minecraft_installer/install_profile.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using test::file;

// gtest builds a new fixture for each test, so every test gets its own TempDir and starts from an
// empty tree.
class InstallerArchiveTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path shared = dir / "shared";
  // The work folder is nested inside shared, so the files extracted there show up in the same tree
  // as the copied libraries.
  fs::path work = dir / "shared" / ".installer-cache" / "forge-1.20.1-47.2.0";
  Logger logger{RedactionSources{}};
  // This token is never cancelled; the cancellation case below makes its own.
  CancelToken token;
};

TEST_F(InstallerArchiveTest, ReadsTheProfileAndCopiesOnlyWhatStaysInItsFolders) {
  // Kept entries: maven paths with either separator, a data path with a "." segment, and a nested
  // data file. Dropped entries: parent-segment escapes, an absolute path, a maven path whose ".."
  // leaves maven, data/../../up, the reserved name con, a symbolic link, and a file outside both
  // maven and data.
  const fs::path jar = test::make_archive(
      dir / "installer.jar", archive::Format::zip,
      {file("install_profile.json", R"({"version":"x"})"), file("version.json", R"({"id":"x"})"),
       file("maven\\net\\x\\1\\x-1.jar", "lib"), file("maven/net/y/2/y-2.jar", "y"), test::dir("maven/"),
       file("../evil", "e"), file("/abs", "a"), file("maven/../x", "m"), file("data/../../up", "u"),
       file("data/./client.lzma", "patch"), file("data/sub/a.bin", "a"), file("maven/con/1/con-1.jar", "reserved"),
       test::link("symlink", "maven/net/link/1/link-1.jar", "/etc/passwd"), file("other.txt", "ignored")});
  // The backslash entry lands under libraries/net/x, so a backslash counts as a separator just as
  // "/" does.
  auto contents = read_installer_jar(jar, shared, work, token, logger);
  ASSERT_TRUE(contents) << contents.error().text();
  EXPECT_EQ(contents->install_profile, R"({"version":"x"})");
  EXPECT_EQ(contents->version_json, R"({"id":"x"})");
  // Keys are the entry name as written with a leading slash, so the "." segment stays in the key,
  // while each value is the normalised file under work; data/../../up gets no key at all.
  EXPECT_EQ(contents->data_files, (std::map<std::string, fs::path>{{"/data/./client.lzma", work / "data/client.lzma"},
                                                                   {"/data/sub/a.bin", work / "data/sub/a.bin"}}));
  EXPECT_EQ(test::read_file(work / "data/client.lzma"), "patch");
  // The whole tree proves what was dropped: no evil, abs, x, up, con, link or other.txt appears,
  // the maven prefix is replaced by shared/libraries, and the folder entry adds nothing of its
  // own.
  EXPECT_EQ(
      test::tree(dir.path()),
      (std::vector<std::string>{
          "installer.jar", "shared", "shared/.installer-cache", "shared/.installer-cache/forge-1.20.1-47.2.0",
          "shared/.installer-cache/forge-1.20.1-47.2.0/data",
          "shared/.installer-cache/forge-1.20.1-47.2.0/data/client.lzma",
          "shared/.installer-cache/forge-1.20.1-47.2.0/data/sub",
          "shared/.installer-cache/forge-1.20.1-47.2.0/data/sub/a.bin", "shared/libraries", "shared/libraries/net",
          "shared/libraries/net/x", "shared/libraries/net/x/1", "shared/libraries/net/x/1/x-1.jar",
          "shared/libraries/net/y", "shared/libraries/net/y/2", "shared/libraries/net/y/2/y-2.jar"}));

  // An installer without the two texts gives none of them.
  const fs::path bare = test::make_archive(dir / "bare.jar", archive::Format::zip, {file("data/x", "1")});
  auto none = read_installer_jar(bare, shared, work, token, logger);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->install_profile);
  EXPECT_FALSE(none->version_json);

  CancelToken cancelled;
  cancelled.set_cancelled();
  // The same jar that just succeeded fails with the cancelled code once the token is set before
  // the call.
  auto stopped = read_installer_jar(jar, shared, work, cancelled, logger);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, ErrorCode::cancelled);
}

// A missing file and a file that only starts like a zip get different titles, both under the
// minecraft_install code.
TEST_F(InstallerArchiveTest, DamagedOrMissingJarsAndSingleEntries) {
  test::write_file(dir / "garbage.jar", "PK not really a zip");
  struct Case {
    fs::path jar;
    std::string title;
  };
  for (const Case& c : {Case{dir / "absent.jar", "Не удалось открыть installer.jar"},
                        Case{dir / "garbage.jar", "Повреждённый installer.jar"}}) {
    auto r = read_installer_jar(c.jar, shared, work, token, logger);
    ASSERT_FALSE(r) << c.jar;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
    EXPECT_EQ(r.error().title, c.title);
  }

  const fs::path jar = test::make_archive(dir / "legacy.jar", archive::Format::zip,
                                          {file("forge-1.7.10-universal.jar", "universal"), file("other", "o")});
  const fs::path target = shared / "libraries/net/minecraftforge/forge/1.7.10/forge-1.7.10.jar";
  // The test never creates shared, so extract_installer_entry makes the target's parent folders
  // itself.
  ASSERT_TRUE(extract_installer_entry(jar, "forge-1.7.10-universal.jar", target, token));
  EXPECT_EQ(test::read_file(target), "universal");
  // Naming an entry the jar does not hold is not an error: the call succeeds and writes nothing.
  ASSERT_TRUE(extract_installer_entry(jar, "absent.jar", dir / "nothing.jar", token));
  EXPECT_FALSE(fs::exists(dir / "nothing.jar"));
  // A damaged jar here gets a different title than read_installer_jar gives the same file.
  auto damaged = extract_installer_entry(dir / "garbage.jar", "x", dir / "x", token);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().title, "Повреждённый установщик Forge");
}

TEST(InstallProfileTest, FormsAndRecords) {
  // Legacy first, even with processors beside it.
  auto legacy = read_install_profile(
      R"({"install":{"target":"1.7.10-Forge","path":"net.minecraftforge:forge:1.7.10","filePath":"u.jar"},)"
      R"("versionInfo":{"id":"1.7.10-Forge"},"processors":[]})");
  ASSERT_TRUE(legacy);
  ASSERT_TRUE(std::holds_alternative<LegacyInstallProfile>(*legacy));
  EXPECT_EQ(std::get<LegacyInstallProfile>(*legacy).install.filePath, "u.jar");
  // An empty install object with a null versionInfo is still read as the legacy form.
  auto null_info = read_install_profile(R"({"install":{},"versionInfo":null})");
  ASSERT_TRUE(null_info);
  EXPECT_TRUE(std::holds_alternative<LegacyInstallProfile>(*null_info));

  // With duplicate keys the later one wins: A's client becomes "later" and output o becomes "2".
  // The unknown top-level key and a null sides are accepted.
  auto modern = read_install_profile(R"({"version":"1.20.1-forge-47.2.0","data":{"A":{"client":"1","server":"2"},)"
                                     R"("A":{"client":"later"},"B":{"server":"s"}},"processors":[{"jar":"g:a:1",)"
                                     R"("args":["x"],"outputs":{"o":"1","o":"2"},"sides":null}],"unknown":5})");
  ASSERT_TRUE(modern);
  const auto& m = std::get<ModernInstallProfile>(*modern);
  EXPECT_EQ(m.data.at("A").client, "later");
  // B has only a server value, so its client is empty.
  EXPECT_FALSE(m.data.at("B").client);
  EXPECT_EQ(m.processors.at(0).outputs.at("o"), "2");

  // Refused inputs: a processor without jar, a non-string version, a repeated version key (unlike
  // repeated data keys, which are accepted), a null libraries, an unterminated array, and text
  // after the object.
  for (const char* bad : {R"({"processors":[{"args":[]}]})", R"({"version":5})", R"({"version":"a","version":"b"})",
                          R"({"libraries":null})", "[1,2", R"({"version":"x"} trailing)"}) {
    EXPECT_FALSE(read_install_profile(bad)) << bad;
  }

  // Processor 3 is left with no sides at all; 4 differs from 5 only in the case of "Client".
  std::vector<InstallProfileProcessor> processors(6);
  processors[0].sides = std::vector<std::string>{"server"};
  processors[1].sides = std::vector<std::string>{"client", "server"};
  processors[2].sides = std::vector<std::string>{};
  processors[4].sides = std::vector<std::string>{"Client"};
  processors[5].sides = std::vector<std::string>{"client"};
  // Kept are processors with no sides, an empty list, or the exact lowercase "client". Server-only
  // and capitalised "Client" are dropped; the result is pointers into the vector in their original
  // order.
  const auto chosen = client_processors(processors);
  ASSERT_EQ(chosen.size(), 4u);
  EXPECT_EQ(chosen[0], &processors[1]);
  EXPECT_EQ(chosen[1], &processors[2]);
  EXPECT_EQ(chosen[2], &processors[3]);
  EXPECT_EQ(chosen[3], &processors[5]);
}

TEST(InstallProfileTest, ProcessorValuesAndArguments) {
  const fs::path shared = "/games/shared";
  const std::string lib =
      "/games/shared/libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar";
  struct Case {
    std::string value;
    std::string expected;
  };
  // Surrounding spaces are trimmed. A bracketed coordinate maps under shared/libraries, with a
  // classifier added as a suffix and "@zip" giving the extension. Quotes are stripped only when
  // both ends have one. An unmatched quote or bracket, or a /data path, passes through unchanged.
  for (const Case& c : {Case{"  [net.minecraftforge:forge:1.20.1-47.2.0:client]  ", lib}, Case{"'abc'", "abc"},
                        Case{"'abc", "'abc"}, Case{"[abc", "[abc"}, Case{"/data/client.lzma", "/data/client.lzma"},
                        Case{"[g:a:1@zip]", "/games/shared/libraries/g/a/1/a-1.zip"}, Case{"''", ""}}) {
    auto r = resolve_processor_value(shared, c.value);
    ASSERT_TRUE(r) << c.value;
    EXPECT_EQ(*r, c.expected) << c.value;
  }
  // A group, artifact or version that would climb out or add a separator is rejected, not joined
  // into a path.
  for (const char* unsafe : {"[../../etc:passwd:1]", "[g:a/b:1]", "[g:a:..]"}) {
    auto r = resolve_processor_value(shared, unsafe);
    ASSERT_FALSE(r) << unsafe;
    EXPECT_EQ(r.error().title, "Небезопасный путь в профиле установщика");
  }
  const std::map<std::string, std::string> vars{{"MINECRAFT_JAR", "/games/shared/versions/1.20.1/1.20.1.jar"},
                                                {"COORD", "[net.minecraftforge:forge:1.20.1-47.2.0:client]"}};
  EXPECT_EQ(*substitute_processor_arg("{MINECRAFT_JAR}", vars, shared), "/games/shared/versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(*substitute_processor_arg("--in={MINECRAFT_JAR}:{MINECRAFT_JAR}", vars, shared),
            "--in=/games/shared/versions/1.20.1/1.20.1.jar:/games/shared/versions/1.20.1/1.20.1.jar");
  // A name missing from vars stays as written, braces included.
  EXPECT_EQ(*substitute_processor_arg("{UNKNOWN}", vars, shared), "{UNKNOWN}");
  // A substituted value is then resolved like a data value, so the bracketed coordinate becomes
  // the library path.
  EXPECT_EQ(*substitute_processor_arg("{COORD}", vars, shared), lib);
}

// Values that name other variables: each placeholder of the argument is replaced once by
// its value, and what a value holds is never substituted again, so the work and the
// result grow with the argument and the values, never with how they refer to each other.
TEST(InstallProfileTest, SubstitutionIsOnePassOverTheArgumentWithABoundedResult) {
  const fs::path shared = "/games/shared";
  std::map<std::string, std::string> chain;
  // Each letter maps to two copies of the next letter's placeholder; following the chain to Z
  // would double the text 25 times.
  for (char c = 'A'; c <= 'Z'; ++c) chain[std::string(1, c)] = fmt::format("{{{0}}}{{{0}}}", char(c + 1));
  struct Case {
    std::string arg;
    std::string expected;
  };
  const std::map<std::string, std::string> vars{{"A", "{B}{B}"}, {"B", "b"}, {"SELF", "{SELF}"}, {"Q", "'q'"}};
  // "{{B}" gives "{b" because the placeholder is the innermost brace pair and the extra "{" is
  // kept. Spaces inside braces, a lone "{" or "}", and "{}" stay literal. Q's quoted value loses
  // its quotes.
  for (const Case& c :
       {Case{"{A}", "{B}{B}"}, Case{"{B}-{A}", "b-{B}{B}"}, Case{"{SELF}{SELF}", "{SELF}{SELF}"}, Case{"{{B}", "{b"},
        Case{"{B}}", "b}"}, Case{"{ {B} }", "{ b }"}, Case{"{B", "{B"}, Case{"}{B}{", "}b{"}, Case{"{}", "{}"},
        Case{"{Q}", "q"}, Case{"x{UNKNOWN}{B}", "x{UNKNOWN}b"}}) {
    auto r = substitute_processor_arg(c.arg, vars, shared);
    ASSERT_TRUE(r) << c.arg << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.arg;
  }
  // Only one level is expanded: "{A}" gives "{B}{B}", not 2^25 copies.
  auto deep = substitute_processor_arg("{A}", chain, shared);
  ASSERT_TRUE(deep) << deep.error().text();
  EXPECT_EQ(*deep, "{B}{B}");

  // A result past the limit is refused instead of built.
  const std::map<std::string, std::string> big{{"K", std::string(1000, 'k')}};
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "{K}";
  // 2000 placeholders times 1000 bytes make exactly 2,000,000 bytes, over this limit of 1,000,000.
  auto over = substitute_processor_arg(many, big, shared, 1'000'000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ErrorCode::minecraft_install);
  EXPECT_EQ(over.error().title, "Некорректный профиль установщика");
  EXPECT_EQ(over.error().message,
            "После подстановки переменных аргументы процессора занимают больше 1 МБ. "
            "Установщик загрузчика повреждён или подменён.");
  // A result exactly equal to the limit is accepted, so the bound is inclusive.
  auto fits = substitute_processor_arg(many, big, shared, 2'000'000);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 2'000'000u);
}

TEST(ForgeTargetTest, VersionsAndAddresses) {
  struct Case {
    std::string mc, v, full;
  };
  // From these cases: 1.7.10, 1.8 and 1.8.9 get the game version appended, while 1.20.1 and 1.80
  // do not. A loader version that already starts with the game version and a dash is not prefixed
  // again, and one that already ends with the suffix is not extended.
  for (const Case& c : {Case{"1.7.10", "10.13.4.1614", "1.7.10-10.13.4.1614-1.7.10"},
                        Case{"1.20.1", "47.2.0", "1.20.1-47.2.0"}, Case{"1.20.1", "1.20.1-47.2.0", "1.20.1-47.2.0"},
                        // The game version is never doubled.
                        Case{"1.8", "1.8-11.15.1.2318", "1.8-11.15.1.2318-1.8"},
                        Case{"1.7.10", "1.7.10-10.13.4.1614-1.7.10", "1.7.10-10.13.4.1614-1.7.10"},
                        Case{"1.8.9", "11.15.1.2318", "1.8.9-11.15.1.2318-1.8.9"}, Case{"1.80", "1.0", "1.80-1.0"}}) {
    EXPECT_EQ(forge_full_version(c.mc, c.v), c.full) << c.mc << " " << c.v;
  }
  const fs::path shared = "/s";
  // The old form gives a version_id of game, "forge" and loader, a work_dir named by the full
  // version, and a single address.
  auto old = forge_install_target(shared, "1.7.10", catalog::Loader::of(catalog::LoaderKind::forge, "10.13.4.1614"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->version_id, "1.7.10-forge-10.13.4.1614");
  EXPECT_EQ(old->display_name, "Forge 10.13.4.1614");
  EXPECT_EQ(old->work_dir, shared / ".installer-cache/forge-1.7.10-10.13.4.1614-1.7.10");
  EXPECT_EQ(old->installer_urls.size(), 1u);

  // Modern versions get two addresses to try in order: the full version, then the same with the
  // game version appended.
  auto modern = forge_install_target(shared, "1.20.1", catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0"));
  ASSERT_TRUE(modern);
  EXPECT_EQ(modern->installer_file,
            shared / "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(
      modern->installer_urls,
      (std::vector<std::string>{
          "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
          "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0-1.20.1/"
          "forge-1.20.1-47.2.0-1.20.1-installer.jar"}));

  // NeoForge's version_id and work folder carry only the loader version, without the game version.
  auto neo = forge_install_target(shared, "1.20.4", catalog::Loader::of(catalog::LoaderKind::neoforge, "20.4.80-beta"));
  ASSERT_TRUE(neo);
  EXPECT_EQ(neo->version_id, "neoforge-20.4.80-beta");
  EXPECT_EQ(neo->installer_urls,
            std::vector<std::string>{"https://maven.neoforged.net/releases/net/neoforged/neoforge/20.4.80-beta/"
                                     "neoforge-20.4.80-beta-installer.jar"});
  EXPECT_EQ(neo->work_dir, shared / ".installer-cache/neoforge-20.4.80-beta");

  // Any loader kind other than Forge or NeoForge is refused as an internal error.
  for (const auto& loader : {catalog::Loader::vanilla(), catalog::Loader::of(catalog::LoaderKind::fabric, "0.15.7")}) {
    auto r = forge_install_target(shared, "1.20.1", loader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().title, "Внутренняя ошибка загрузчика");
    EXPECT_EQ(r.error().message, "Ожидался Forge или NeoForge.");
  }
  // Loader versions with separators or parent segments are refused before they become part of a
  // path.
  for (const auto& v : {"../../x", "47/2", "a\\b", ".."}) {
    auto r = forge_install_target(shared, "1.20.1", catalog::Loader::of(catalog::LoaderKind::neoforge, v));
    ASSERT_FALSE(r) << v;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
  }
}

}  // namespace
}  // namespace vexa::installer
