/*
 * Checks the archive reader on zip and tar.gz copies of the same fixture contents. It covers
 * listing entries, reading one entry under a byte cap, streaming an entry to a file while hashing
 * it, and the error wording a caller supplies. Most tests build both formats with make_both in a
 * scratch folder and loop over kFormats, with SCOPED_TRACE naming the format on failure. The
 * streaming cases follow the reader's call order: open, then next to stand on an entry, then
 * copy_to_file or read_all, then next again, which yields an empty optional at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/reader.h"
#include "archive_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::archive {
namespace {

namespace fs = std::filesystem;
using test::dir;
using test::file;
using test::Item;
using test::link;

// The formats each format-agnostic test runs through; format_name only labels traces, so any
// format other than zip prints as tar.gz.
const Format kFormats[] = {Format::zip, Format::tar_gz};
std::string format_name(Format f) { return f == Format::zip ? "zip" : "tar.gz"; }

// In a process of its own: once loaded, the library stays. The process ends without
// unwinding: its scratch folder goes first.
TEST(ArchiveReader, LoadsLibarchiveOnlyWhenAnArchiveIsFirstRead) {
  // The threadsafe style runs the child as a fresh execution of the test binary, so the child
  // starts without whatever earlier tests in the parent mapped.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int code = [] {
          test::TempDir tmp;
          const auto both = test::make_both(tmp.path(), "a", {file("x", "y")});
          // The lambda returns 1 if the library is mapped before any read, and 2 if listing fails,
          // finds other than one entry, or leaves the library unmapped; only 0, from a first
          // list_entries that succeeds and maps it, passes the exit check.
          if (test::library_mapped("libarchive.so")) return 1;
          auto entries = list_entries(both.at(Format::zip), Format::zip, CancelToken());
          return entries && entries->size() == 1 && test::library_mapped("libarchive.so") ? 0 : 2;
        }();
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ArchiveReader, ListsEntriesWithTypesSizesAndModes) {
  test::TempDir tmp;
  // The listing keeps the fixture's order: index 0 is the folder, 1 is the three-byte file "abc"
  // whose 0755 mode makes executable() true, and 2 is the link item, whose name and target are not
  // checked.
  const auto both =
      test::make_both(tmp.path(), "a", {dir("d/"), file("d/run", "abc", 0755), link("symlink", "d/l", "run")});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    const auto& a = both.at(f);
    auto entries = list_entries(a, f, CancelToken());
    // On failure the reader's own error text is streamed into the assertion message.
    ASSERT_TRUE(entries) << entries.error().text();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "d/");
    EXPECT_EQ((*entries)[0].type, EntryType::folder);
    EXPECT_EQ((*entries)[1].name, "d/run");
    EXPECT_EQ((*entries)[1].type, EntryType::file);
    EXPECT_EQ((*entries)[1].size, 3u);
    EXPECT_TRUE((*entries)[1].executable());
    EXPECT_EQ((*entries)[2].type, EntryType::symlink);
  }
}

TEST(ArchiveReader, ReadsOneEntryWithinItsCap) {
  test::TempDir tmp;
  const auto both = test::make_both(tmp.path(), "a",
                                    {file("install_profile.json", "{\"v\":1}"), file("big", std::string(5000, 'b'))});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    const auto& a = both.at(f);
    auto profile = read_entry(a, f, "install_profile.json", 1024, CancelToken());
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, "{\"v\":1}");
    auto missing = read_entry(a, f, "version.json", 1024, CancelToken());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    // "big" holds 5000 bytes against a cap of 4096, so the read fails and the message names both
    // the entry and the cap.
    auto big = read_entry(a, f, "big", 4096, CancelToken());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "Запись «big» больше 4096 байт.");
  }
}

TEST(ArchiveReader, StreamsAnEntryToAFileWhileHashing) {
  test::TempDir tmp;
  std::string data;
  // A deterministic body of 30000 comma-separated numbers, roughly 170 to 180 thousand bytes, so
  // the copy and its SHA-256 cover far more than one small read.
  for (int i = 0; i < 30000; ++i) data += std::to_string(i * 7919 % 100003) + ",";
  const auto both = test::make_both(tmp.path(), "a", {file("mods/x.jar", data)});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    const auto& a = both.at(f);
    auto reader = Reader::open(a, f);
    ASSERT_TRUE(reader);
    auto entry = reader->next(CancelToken());
    ASSERT_TRUE(entry && *entry);
    // copy_to_file takes the destination, its mode, an optional hash algorithm, an optional size
    // limit and a cancel token. With no limit the whole entry is copied and exceeded stays false.
    auto copied = reader->copy_to_file(tmp / "x.tmp", 0644, hash::Algorithm::Sha256, std::nullopt, CancelToken());
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(copied->bytes, data.size());
    EXPECT_EQ(copied->digest_hex, test::sha256_hex(data));
    EXPECT_FALSE(copied->exceeded);
    EXPECT_EQ(test::read_file(tmp / "x.tmp"), data);
    // After the only entry, next succeeds with an empty optional, which marks the end rather than
    // an error.
    auto end = reader->next(CancelToken());
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, std::nullopt);

    // A size announced too small: the copy stops at the announced size and says so.
    reader = Reader::open(a, f);
    // A fresh reader is needed because the first one has already passed its only entry; next must
    // run again before copying.
    ASSERT_TRUE(reader && reader->next(CancelToken()));
    copied = reader->copy_to_file(tmp / "x.tmp", 0644, hash::Algorithm::Sha256, 1000, CancelToken());
    ASSERT_TRUE(copied);
    // With a limit of 1000 the copy still succeeds but sets exceeded, and the file holds at most
    // 1000 bytes of the far longer entry.
    EXPECT_TRUE(copied->exceeded);
    EXPECT_LE(fs::file_size(tmp / "x.tmp"), 1000u);

    // A link at the destination is refused, not followed.
    test::write_file(tmp / "victim", "keep");
    fs::remove(tmp / "x.tmp");
    // x.tmp now is a symlink to victim, so a write that followed it would overwrite "keep".
    fs::create_symlink(tmp / "victim", tmp / "x.tmp");
    reader = Reader::open(a, f);
    ASSERT_TRUE(reader && reader->next(CancelToken()));
    // No hash and no limit, so only the destination check can fail; victim still reading "keep"
    // shows nothing went through the link.
    copied = reader->copy_to_file(tmp / "x.tmp", 0644, std::nullopt, std::nullopt, CancelToken());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().title, "Небезопасная ссылка");
    EXPECT_EQ(test::read_file(tmp / "victim"), "keep");
    // Removing the link lets the next format's pass start with no destination file.
    fs::remove(tmp / "x.tmp");
  }
}

TEST(ArchiveReader, CallersWordTheReadersFailures) {
  test::TempDir tmp;
  // The caller chooses the error code and the title and message templates for open failures,
  // unreadable archives and entry read failures; the reader fills {path} and {text}.
  ReaderErrors natives{.code = ErrorCode::launch_failed,
                       .open = Wording{"Не удалось открыть нативную библиотеку", "{path}: {text}"},
                       .unreadable = {"Повреждённая нативная библиотека", "{path}: {text}"},
                       .entry = {"Ошибка чтения нативной библиотеки"}};
  auto missing = Reader::open(tmp / "none.jar", Format::zip, natives);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::launch_failed);
  EXPECT_EQ(missing.error().title, "Не удалось открыть нативную библиотеку");
  // For a missing file the template gives the path, a colon and the system's text for the failed
  // open.
  EXPECT_EQ(missing.error().message, (tmp / "none.jar").string() + ": No such file or directory");

  test::write_file(tmp / "bad.jar", "not a zip");
  auto bad = Reader::open(tmp / "bad.jar", Format::zip, natives);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().title, "Повреждённая нативная библиотека");
  // Only the prefix is checked, since the text after the path comes from the archive library.
  EXPECT_THAT(bad.error().message, ::testing::StartsWith((tmp / "bad.jar").string() + ": "));

  // A folder or a FIFO is refused before anything is read.
  fs::create_directories(tmp / "folder.jar");
  EXPECT_FALSE(Reader::open(tmp / "folder.jar", Format::zip, natives));
  // The FIFO's creation is asserted so that a failed mkfifo cannot pass the next check as a plain
  // missing file.
  ASSERT_EQ(::mkfifo((tmp / "fifo.jar").c_str(), 0600), 0);
  EXPECT_FALSE(Reader::open(tmp / "fifo.jar", Format::zip, natives));

  // A stored entry whose bytes were damaged after packing fails its checksum.
  const auto a = test::make_archive(tmp / "crc.zip", Format::zip, {file("lib.so", "GOODDATA-GOODDATA")});
  std::string bytes = test::read_file(a);
  // The text can be found in the raw bytes only because the entry is stored uncompressed; the
  // first four bytes of the first "GOODDATA" become "EVIL", so the length and headers stay intact.
  bytes.replace(bytes.find("GOODDATA"), 4, "EVIL");
  test::write_file(a, bytes);
  auto reader = Reader::open(a, Format::zip, natives);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->next(CancelToken()));
  // Open and next still succeed; the damage shows only when read_all consumes the data, and the
  // failure carries the caller's entry title.
  auto data = reader->read_all(1000, CancelToken());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().title, "Ошибка чтения нативной библиотеки");
}

}  // namespace
}  // namespace vexa::archive
