#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/archive_lib.h"
#include "archive/extract.h"
#include "archive/reader.h"
#include "archive_fixture.h"
#include "support/files.h"
#include "support/missing_library.h"
#include "support/temp_dir.h"

namespace vexa::archive {
namespace {

// The file the launcher names is the one the package it names installs, and it has every
// function of the table: a function added to the list that this libarchive lacks fails here, not on
// a player's machine.
TEST(ArchiveLibrary, TheListedFileHasEveryFunctionOfTheTable) {
  auto opened = lib::open_library(platform::kArchiveLibrary.file);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(test::package_of_mapped_library(platform::kArchiveLibrary.file), platform::kArchiveLibrary.package);
#define VEXA_FOUND(name) EXPECT_NE(opened->name, nullptr) << "archive_" #name;
  VEXA_ARCHIVE_FUNCTIONS(VEXA_FOUND)
#undef VEXA_FOUND
}

// The loader's words, for the log: which file, or which function it lacks.
TEST(ArchiveLibrary, SaysWhyItCannotBeOpened) {
  auto missing = lib::open_library("libvexa-no-such-archive.so.13");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libvexa-no-such-archive.so.13"), std::string::npos) << missing.error();
  auto other = lib::open_library("libz.so.1");  // a real library, but not libarchive
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("в ней нет функции archive_read_new"), std::string::npos) << other.error();
}

constexpr const char* kMissingArchive = "libvexa-no-such-archive.so.13";

// A runtime's and a pack's archive read by a process whose libarchive cannot be opened.
int read_archives_without_libarchive() {
  test::ChildChecks check;
  test::LibraryReports reports;
  lib::open_instead(kMissingArchive);
  const UserError want =
      with_hint(user_error(ErrorCode::library_missing, "Нет библиотеки архивов",
                           "Не удалось открыть библиотеку libvexa-no-such-archive.so.13: без неё лаунчер не может "
                           "распаковывать сборки и Java."),
                "Установите пакет libarchive13 или переустановите лаунчер, затем перезапустите его: библиотека "
                "подключается только при запуске.");
  test::TempDir tmp;
  const auto both = test::make_both(tmp.path(), "a", {test::file("bin/java", "x", 0755)});
  for (const auto& [format, path] : both) {
    check.expect_error(extract_archive(path, tmp / "runtime", format, 0, CancelToken()), want,
                       "extracting " + path.filename().string());
  }
  check.expect_error(list_entries(both.at(Format::zip), Format::zip, CancelToken()), want, "listing");
  reports.expect_named_once(check, kMissingArchive);
  return check.status();
}

TEST(ArchiveLibrary, OneThatCannotBeOpenedIsThePlayersErrorWhenAnArchiveIsReadAndTheLogNamesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(read_archives_without_libarchive()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexa::archive
