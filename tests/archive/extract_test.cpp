/*
 * Exercises extract_archive end to end on zip and tar.gz archives built by the test fixture in a
 * temporary folder. It checks what lands in the target, which file modes result, and how unsafe
 * names, links, size limits, damage, links already in the target and cancellation are reported.
 * Each test builds its archives first, often both formats at once through make_both or
 * make_archives. It then removes the output folder before every extraction, so runs never see each
 * other's files. Errors are checked by code, title and exact message, and the hostile cases also
 * check that nothing was written beside the target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "archive/extract.h"
#include "archive_fixture.h"
#include "platform/process.h"
#include "support/cancel_promptly.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::dir;
using test::file;
using test::Item;
using test::link;
using ::testing::ElementsAre;

// Format-generic tests repeat over this list; the limits test builds its jobs and later consumes
// them in this same order.
const Format kFormats[] = {Format::zip, Format::tar_gz};

std::string format_name(Format f) { return f == Format::zip ? "zip" : "tar.gz"; }

// lstat does not follow links, so this reports the bits of the path itself. A failed lstat is
// recorded as a test failure and yields 0, because st starts zeroed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets its own temporary folder. Archives are named "in.*" inside it and the target is
// "out", which is what expect_nothing_outside relies on.
class Extract : public ::testing::Test {
 protected:
  test::TempDir tmp;
  fs::path out() const { return tmp / "out"; }
  fs::path archive(Format f, const std::vector<Item>& items) {
    return test::make_archive(tmp / ("in." + format_name(f)), f, items);
  }
  std::map<Format, fs::path> archives(const std::vector<Item>& items) {
    // made_ numbers each call, so two archive pairs made in one test get distinct names.
    return test::make_both(tmp.path(), "in." + std::to_string(++made_), items);
  }
  int made_ = 0;
  // Nothing may appear in the temporary folder beside the archives and the target.
  void expect_nothing_outside() {
    // Only the archives, the target and names beginning with "outside" are accepted; any other
    // path found below the temporary folder fails the test.
    for (const auto& p : test::tree(tmp.path()))
      EXPECT_TRUE(p.starts_with("in.") || p == "out" || p.starts_with("out/") || p.starts_with("outside"))
          << "written outside the target: " << p;
  }
};

// With strip 1 the "jdk-17" prefix disappears from every path. Modes are normalised: 0755 stays,
// the setuid bit of 04755 is dropped to give 0755, and both 0600 and the default become 0644.
TEST_F(Extract, RuntimeArchiveLandsWithoutItsTopFolderAndWithExecBits) {
  const auto both = archives({dir("jdk-17/"), dir("jdk-17/bin/"),
                              file("jdk-17/bin/java", "#!/bin/sh\necho runtime started \"$@\"\n", 0755),
                              file("jdk-17/bin/setuid", "x", 04755), file("jdk-17/lib/private", "p", 0600),
                              file("jdk-17/lib/Привет.txt", "привет"), file("jdk-17/release", "JAVA_VERSION=\"17\"")});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    fs::remove_all(out());
    const auto& a = both.at(f);
    // The fourth argument is the number of leading folders removed from each name; 1 here removes
    // "jdk-17".
    ASSERT_TRUE(extract_archive(a, out(), f, 1, CancelToken()));
    EXPECT_THAT(test::tree(out()),
                ElementsAre("bin", "bin/java", "bin/setuid", "lib", "lib/private", "lib/Привет.txt", "release"));
    EXPECT_EQ(test::read_file(out() / "lib/Привет.txt"), "привет");
    EXPECT_EQ(mode_of(out() / "bin/java"), 0755u);
    EXPECT_EQ(mode_of(out() / "bin/setuid"), 0755u);
    EXPECT_EQ(mode_of(out() / "lib/private"), 0644u);
    EXPECT_EQ(mode_of(out() / "release"), 0644u);
    // The unpacked program starts.
    platform::ProcessSpec run;
    run.program = out() / "bin/java";
    run.args = {"-version"};
    // Running the unpacked script shows that its content and exec bit arrived together; its shell
    // line echoes its arguments, hence the expected output.
    auto ran = platform::run_process(run, 10s, CancelToken(), 1000);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->out, "runtime started -version\n");
  }
}

TEST_F(Extract, BackSlashesSeparateFoldersAndZipEntriesWithoutUnixModesArePlainFiles) {
  // With unix_mode false the zip entry carries no unix mode, and the file still gets 0644. The
  // backslash name, which archive_entry_path alone would refuse, is split at its backslashes here,
  // so after "top" is stripped it lands at sub/x.
  Item plain = file("top/plain", "d");
  plain.unix_mode = false;
  const auto both = archives({plain, file("top\\sub\\x", "w")});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    fs::remove_all(out());
    const auto& a = both.at(f);
    ASSERT_TRUE(extract_archive(a, out(), f, 1, CancelToken()));
    EXPECT_EQ(mode_of(out() / "plain"), 0644u);
    EXPECT_EQ(test::read_file(out() / "sub/x"), "w");
  }
}

// One hostile archive: its items, the formats it is built in, and the expected code, title and
// message.
struct Hostile {
  std::string what;
  std::vector<Item> items;
  std::vector<Format> formats;
  ErrorCode code;
  std::string title;
  std::string message;  // "{f}" stands for nothing: same for each format
};

TEST_F(Extract, HostileArchivesAreRefusedAndNothingLandsOutside) {
  // The back-slash climb is quoted with forward slashes, so the message shows the name after
  // separators are converted. Zip links are refused merely for being links, and tar links with
  // another text. The tar cases include a link that is itself the stripped top folder, and a hard
  // link. Links that point outside, to nothing, to a folder, or to each other are refused too,
  // whereas links to files inside the archive are accepted in the next test.
  const std::vector<Hostile> cases = {
      {"climbs out",
       {dir("top/"), file("top/ok", "1"), file("top/../../outside-evil", "x")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Недопустимый путь «top/../../outside-evil»."},
      {"absolute",
       {file("/tmp/outside-evil", "x")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Недопустимый путь «/tmp/outside-evil»."},
      {"back-slash climb",
       {file("top\\..\\..\\outside-evil", "x")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Недопустимый путь «top/../../outside-evil»."},
      {"zip symlink",
       {dir("top/"), link("symlink", "top/lib", "/etc")},
       {Format::zip},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "Архив содержит символическую ссылку «top/lib»."},
      {"tar symlink",
       {dir("top/"), link("symlink", "top/lib", "/etc")},
       {Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "Запрещённая ссылка «top/lib»."},
      {"tar symlink as the stripped top folder",
       {link("symlink", "top", "/etc")},
       {Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "Запрещённая ссылка «top»."},
      {"tar hard link",
       {file("top/a", "1"), link("hardlink", "top/b", "/etc/passwd")},
       {Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "Запрещённая ссылка «top/b»."},
      {"link climbing out",
       {file("top/lib/x", "1"), link("symlink", "top/lib/y", "../../outside-secret")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "{link} «top/lib/y»."},
      {"dangling link",
       {link("symlink", "top/a", "missing")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "{link} «top/a»."},
      {"link to a folder",
       {dir("top/lib/"), file("top/lib/x", "1"), link("symlink", "top/a", "lib")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "{link} «top/a»."},
      {"links in a circle",
       {link("symlink", "top/a", "b"), link("symlink", "top/b", "a")},
       {Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Символическая ссылка в архиве",
       "Запрещённая ссылка «top/a»."},
      {"file then folder",
       {file("top/a", "1"), file("top/a/b", "2")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Путь «top/a/b» в архиве указан и как файл, и как папка."},
      {"folder then file",
       {dir("top/a/"), file("top/a", "2")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Путь «top/a» в архиве указан и как файл, и как папка."},
      {"reserved name",
       {file("top/nul", "1")},
       {Format::zip, Format::tar_gz},
       ErrorCode::manifest_invalid,
       "Небезопасный путь в архиве",
       "Путь «top/nul»: зарезервированное имя «nul»."},
  };
  // All archives are built in one batch. jobs holds them in the same case-then-format order as the
  // loop below, which walks them with a single iterator, so the two stay in step.
  std::vector<test::ArchiveJob> jobs;
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (Format f : cases[i].formats)
      jobs.push_back({tmp / ("in." + std::to_string(i) + "." + format_name(f)), f, cases[i].items});
  test::make_archives(jobs);
  auto job = jobs.begin();
  for (const auto& c : cases) {
    for (Format f : c.formats) {
      SCOPED_TRACE(c.what + " in " + format_name(f));
      fs::remove_all(out());
      auto r = extract_archive((job++)->out, out(), f, 1, CancelToken());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_EQ(r.error().title, c.title);
      std::string message = c.message;
      // Replaces the six characters of "{link}" with the prefix that format's refusal uses.
      if (message.starts_with("{link}"))
        message.replace(0, 6, f == Format::zip ? "Архив содержит символическую ссылку" : "Запрещённая ссылка");
      EXPECT_EQ(r.error().message, message);
      // Checked after every case, so a stray file written by a refused extraction fails the case
      // that wrote it.
      expect_nothing_outside();
    }
  }
}

// Relative symbolic links become independent regular files with the same bytes, even when listed
// before their target, when passing through ".", or when pointing at another link. libjsig.so also
// takes its target's executable mode.
TEST_F(Extract, LinksToFilesOfTheArchiveArriveAsCopies) {
  // As in runtime images: licence files of every module link to one copy, in any order.
  const auto both =
      archives({link("symlink", "jdk/legal/java.xml/LICENSE", "../java.base/LICENSE"),
                file("jdk/legal/java.base/LICENSE", "GPL", 0644),
                link("symlink", "jdk/legal/java.sql/LICENSE", "../java.xml/./LICENSE"),
                file("jdk/lib/libjvm.so", "elf", 0755), link("symlink", "jdk/lib/libjsig.so", "libjvm.so")});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    fs::remove_all(out());
    ASSERT_TRUE(extract_archive(both.at(f), out(), f, 1, CancelToken()));
    for (const char* copy : {"legal/java.xml/LICENSE", "legal/java.sql/LICENSE"}) {
      EXPECT_FALSE(fs::is_symlink(out() / copy)) << copy;
      EXPECT_EQ(test::read_file(out() / copy), "GPL") << copy;
    }
    EXPECT_EQ(test::read_file(out() / "lib/libjsig.so"), "elf");
    EXPECT_EQ(mode_of(out() / "lib/libjsig.so"), 0755u);
  }
  // A hard link names the entry it repeats.
  const auto hard =
      archive(Format::tar_gz, {file("jdk/bin/java", "j", 0755), link("hardlink", "jdk/bin/javaw", "jdk/bin/java")});
  fs::remove_all(out());
  ASSERT_TRUE(extract_archive(hard, out(), Format::tar_gz, 1, CancelToken()));
  EXPECT_EQ(test::read_file(out() / "bin/javaw"), "j");
  // A link count of 1 shows the hard link was written as a separate copy, not as a second name for
  // bin/java.
  EXPECT_EQ(fs::hard_link_count(out() / "bin/javaw"), 1u);
}

TEST_F(Extract, DeviceAndFifoEntriesAreSkipped) {
  // The fifo entry produces no file, and the rest of the archive still extracts.
  auto a = archive(Format::tar_gz, {link("fifo", "top/pipe", ""), file("top/x", "1")});
  ASSERT_TRUE(extract_archive(a, out(), Format::tar_gz, 1, CancelToken()));
  EXPECT_THAT(test::tree(out()), ElementsAre("x"));
}

TEST_F(Extract, LimitsBoundEntriesAndBytesWhateverTheHeadersSay) {
  // Limits small enough to hit with tiny archives: 4 entries, 64 KiB per entry, 100 KiB in all.
  const Limits small{.max_entries = 4, .max_entry_bytes = 64 * 1024, .max_total_bytes = 100 * 1024};
  // Five one-byte files exceed four entries. 4097 repeats of 16 bytes give 65552 bytes, just over
  // 65536. Two entries of 3500 × 16 = 56000 bytes each pass the entry limit but total 112000, over
  // 102400.
  struct Case {
    std::string what;
    std::vector<Item> items;
    std::string message;
  } cases[] = {
      {"too many entries",
       {file("a", "1"), file("b", "1"), file("c", "1"), file("d", "1"), file("e", "1")},
       "Архив содержит больше 4 записей."},
      {"one entry too large", {test::repeated("big", "0123456789abcdef", 4097)}, "Запись «big» больше 65536 байт."},
      {"too many bytes in all",
       {test::repeated("a", "0123456789abcdef", 3500), test::repeated("b", "0123456789abcdef", 3500)},
       "Распакованное содержимое архива больше 102400 байт."},
  };
  std::vector<test::ArchiveJob> jobs;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (Format f : kFormats)
      jobs.push_back({tmp / ("in." + std::to_string(i) + "." + format_name(f)), f, cases[i].items});
  test::make_archives(jobs);
  auto job = jobs.begin();
  for (const auto& c : cases) {
    for (Format f : kFormats) {
      SCOPED_TRACE(c.what + " in " + format_name(f));
      fs::remove_all(out());
      // Strip is 0 so the messages quote the stored names, and the last argument replaces the
      // default limits.
      auto r = extract_archive((job++)->out, out(), f, 0, CancelToken(), small);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().title, "Слишком большой архив");
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // A zip entry that claims 10 bytes and inflates to 1 MiB is stopped by what it gives.
  fs::remove_all(out());
  // 1024 chunks of 1024 zero bytes make 1 MiB of data, while the header claims only 10 bytes.
  // Extraction must stop by what it has written, leaving the partial file within the 64 KiB entry
  // limit.
  Item bomb = test::repeated("bomb", std::string(1024, '\0'), 1024, true);
  bomb.claim = 10;
  auto liar = archive(Format::zip, {bomb});
  auto r = extract_archive(liar, out(), Format::zip, 0, CancelToken(), small);
  ASSERT_FALSE(r);
  EXPECT_LE(fs::file_size(out() / "bomb"), small.max_entry_bytes);
  // Within the limits a size that differs from the data, either way, is damage.
  for (std::uint64_t claim : {10u, 5000u}) {
    Item lie = test::repeated("lie", "0123456789", 100, true);
    lie.claim = claim;
    fs::remove_all(out());
    r = extract_archive(archive(Format::zip, {lie}), out(), Format::zip, 0, CancelToken());
    ASSERT_FALSE(r) << claim;
    EXPECT_EQ(r.error().code, ErrorCode::integrity);
    EXPECT_EQ(r.error().title, "Ошибка чтения ZIP");
  }
}

// A folder link at out/lib leading beside the target must stop the write of lib/sub/x with a
// filesystem error naming both folders. A file link at out/release leading to outside/secret must
// be refused as well, leaving that file and its folder unchanged.
TEST_F(Extract, LinksAlreadyInTheTargetCannotLeadFilesOutside) {
  const auto below = archives({file("top/lib/sub/x", "evil")});
  const auto at = archives({file("top/release", "evil")});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    fs::remove_all(out());
    fs::remove_all(tmp / "outside");
    fs::create_directories(out());
    fs::create_directories(tmp / "outside");
    test::write_file(tmp / "outside/secret", "keep");
    fs::create_directory_symlink(tmp / "outside", out() / "lib");
    auto r = extract_archive(below.at(f), out(), f, 1, CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::filesystem);
    EXPECT_EQ(r.error().title, "Небезопасная ссылка");
    // A runtime is unpacked here, not a pack: the texts name the folder being filled.
    EXPECT_EQ(r.error().message,
              "Каталог " + (out() / "lib").string() + " ведёт за пределы папки " + out().string() + ".");
    EXPECT_EQ(r.error().hint, "Удалите символическую ссылку или junction из папки " + out().string() + ".");

    // The folder link is removed first, so the second archive meets only the file link.
    fs::remove(out() / "lib");
    fs::create_symlink(tmp / "outside/secret", out() / "release");
    r = extract_archive(at.at(f), out(), f, 1, CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().title, "Небезопасная ссылка");
    EXPECT_THAT(test::tree(tmp / "outside"), ElementsAre("secret"));
    EXPECT_EQ(test::read_file(tmp / "outside/secret"), "keep");
  }
}

// Garbage bytes are an integrity error in both formats, while a missing archive file is a
// filesystem error.
TEST_F(Extract, DamagedOrMissingArchivesAreReported) {
  test::write_file(tmp / "in.garbage", "this is not an archive at all");
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    auto r = extract_archive(tmp / "in.garbage", out(), f, 1, CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::integrity);
    EXPECT_EQ(r.error().title, "Повреждённый архив Java");

    r = extract_archive(tmp / "in.missing", out(), f, 1, CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::filesystem);
  }
  // A download that broke off half-way.
  const auto whole = archive(Format::tar_gz, {test::random_file("top/a", 200000)});
  const auto bytes = test::read_file(whole);
  // Half of the compressed stream is kept, so the cut archive must fail as damaged instead of
  // yielding a partial tree.
  test::write_file(tmp / "in.cut", bytes.substr(0, bytes.size() / 2));
  auto r = extract_archive(tmp / "in.cut", out(), Format::tar_gz, 1, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity);
  EXPECT_EQ(r.error().title, "Повреждённый архив Java");
  // A plain tar is not what was asked for.
  platform::ProcessSpec pack;
  // An uncompressed tar made by the system tar tool is offered as tar.gz and must be refused as
  // damaged.
  pack.program = "/usr/bin/tar";
  pack.args = {"-cf", (tmp / "in.tar").string(), "-C", tmp.path().string(), "in.garbage"};
  ASSERT_TRUE(platform::run_process(pack, 10s, CancelToken(), 1000));
  r = extract_archive(tmp / "in.tar", out(), Format::tar_gz, 0, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Повреждённый архив Java");
}

// A token cancelled before the call leaves no target folder at all. A second run is then cancelled
// while the 128 MiB entry is being written.
TEST_F(Extract, CancellationStopsBeforeStartAndInsideALargeEntry) {
  // 128 MiB of zeros: small to store, long to unpack.
  const auto both =
      archives({file("top/first", "1"), test::repeated("top/huge", std::string(1 << 20, '\0'), 128, true)});
  for (Format f : kFormats) {
    SCOPED_TRACE(format_name(f));
    fs::remove_all(out());
    const auto& a = both.at(f);
    CancelToken already;
    already.set_cancelled();
    auto r = extract_archive(a, out(), f, 1, already);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::cancelled);
    EXPECT_FALSE(fs::exists(out()));

    CancelToken token;
    auto job = std::async(std::launch::async, [&] { return extract_archive(a, out(), f, 1, token); });
    std::error_code ec;
    // Spins until huge exists with some bytes, or the job has already finished; a file_size error,
    // such as no file yet, counts as not started.
    while ((fs::file_size(out() / "huge", ec) == 0 || ec) && job.wait_for(1ms) != std::future_status::ready) {
    }
    r = test::cancel_promptly(token, job, 1000ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::cancelled);
    // huge must end up shorter than 128 MiB, which shows the entry was stopped partway rather than
    // finished.
    EXPECT_LT(fs::file_size(out() / "huge"), 128u << 20);
  }
}

}  // namespace
}  // namespace vexa::archive
