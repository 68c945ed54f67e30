#include "archive/pack_archive.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::archive {
namespace {

using test::file;
using test::Item;

class PackArchive : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path root = dir / "staging/files";
  CancelToken token;

  WantedEntry want(const std::string& path, const std::string& content) {
    return WantedEntry{root / path, test::sha256_hex(content), content.size()};
  }
  Result<std::vector<ExtractedFile>> run(const std::vector<Item>& items, WantedEntries wanted) {
    const auto zip = test::make_archive(dir / "pack.zip", Format::zip, items);
    return extract_pack_archive(zip, root, std::move(wanted), token);
  }
  // Files below the root, temporary ones included.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (const auto& name : test::tree(root))
      if (fs::is_regular_file(root / name)) out.push_back(name);
    return out;
  }
};

TEST_F(PackArchive, WritesExactlyTheWantedEntriesBesideTheirTargets) {
  auto result = run({test::dir("mods/"), file("mods/a.jar", "aaa"), file("unwanted.txt", "x"), file("/", ""),
                     file("config/b.toml", "bb"), file("mods/a.jar", "second copy")},
                    {{"config/b.toml", {want("config/b.toml", "bb")}},
                     {"mods/a.jar", {want("mods/a.jar", "aaa"), want("copies/a.jar", "aaa")}}});
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0].entry, "mods/a.jar");
  EXPECT_EQ((*result)[0].target, root / "mods/a.jar");
  EXPECT_EQ((*result)[1].target, root / "copies/a.jar");
  EXPECT_EQ((*result)[2].entry, "config/b.toml");
  for (const auto& extracted : *result) {
    EXPECT_EQ(extracted.temp_path.parent_path(), extracted.target.parent_path());
    EXPECT_TRUE(extracted.temp_path.filename().string().ends_with(".tmp"));
    EXPECT_FALSE(fs::exists(extracted.target)) << "the caller moves it into place";
    EXPECT_EQ(test::read_file(extracted.temp_path), extracted.entry == "mods/a.jar" ? "aaa" : "bb");
  }
  EXPECT_EQ(left().size(), 3u);
}

TEST_F(PackArchive, HostileOrDamagedArchivesAreRefusedAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string title;
  };
  const WantedEntries wanted = {{"mods/a.jar", {want("mods/a.jar", "aaa")}}};
  const std::vector<Case> cases = {
      // Refused whole, though the unsafe entry is not wanted.
      {"climbing name", {file("../evil.txt", "x"), file("mods/a.jar", "aaa")}, "Небезопасный путь в архиве"},
      {"absolute name", {file("/etc/evil", "x"), file("mods/a.jar", "aaa")}, "Небезопасный путь в архиве"},
      {"reserved name", {file("aux.txt", "x"), file("mods/a.jar", "aaa")}, "Небезопасный путь в архиве"},
      {"symbolic link", {test::link("symlink", "mods/a.jar", "/etc/passwd")}, "Символическая ссылка в архиве"},
      {"longer than announced", {file("mods/a.jar", "aaaa")}, "Повреждённый архив"},
      {"shorter than announced", {file("mods/a.jar", "aa")}, "Повреждённый архив"},
      {"other bytes", {file("mods/a.jar", "aab")}, "Повреждённый файл в архиве"},
      {"entry missing", {file("mods/b.jar", "aaa")}, "Неполный архив"},
  };
  for (const auto& c : cases) {
    auto result = run(c.items, wanted);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().title, c.title) << c.name << ": " << result.error().text();
    EXPECT_TRUE(left().empty()) << c.name;
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  }
  auto longer = run({file("mods/a.jar", "aaaa")}, wanted);
  EXPECT_EQ(longer.error().message, "Файл «mods/a.jar» в архиве превышает заявленный размер (3 байт).");
  auto missing = run({file("mods/b.jar", "aaa")}, wanted);
  EXPECT_EQ(missing.error(), with_hint(user_error(ErrorCode::integrity, "Неполный архив",
                                                  "В архиве отсутствует ожидаемый файл «mods/a.jar»."),
                                       "Проверьте публикацию релиза или пересоберите архивы манифеста."));
}

TEST_F(PackArchive, WantedNamesAndTargetsAreCheckedBeforeReading) {
  auto unsafe = extract_pack_archive(dir / "absent.zip", root, {{"../x", {want("x", "x")}}}, token);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().title, "Небезопасный путь в архиве");
  auto outside = extract_pack_archive(dir / "absent.zip", root, {{"x", {WantedEntry{dir / "x", "", 0}}}}, token);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().title, "Небезопасный путь распаковки");
  auto absent = extract_pack_archive(dir / "absent.zip", root, {{"x", {want("x", "x")}}}, token);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, ErrorCode::integrity);
  EXPECT_TRUE(absent.error().message.starts_with("Не удалось открыть ZIP-архив: "));
}

TEST_F(PackArchive, ALinkPlantedInTheStagingFolderLeadsNowhere) {
  fs::create_directories(root);
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", root / "mods");
  auto result = run({file("mods/a.jar", "aaa")}, {{"mods/a.jar", {want("mods/a.jar", "aaa")}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().title, "Небезопасная ссылка");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(PackArchive, CancelledBeforeTheNextEntry) {
  token.set_cancelled();
  auto result = run({file("mods/a.jar", "aaa")}, {{"mods/a.jar", {want("mods/a.jar", "aaa")}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_TRUE(left().empty());
}

}  // namespace
}  // namespace vexa::archive
