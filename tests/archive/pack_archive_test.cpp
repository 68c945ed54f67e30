/*
 * Tests extract_pack_archive, which reads a zip and writes only the wanted entries, each to one or
 * more targets below a staging root, checked against an expected SHA-256 and size. The fixture
 * rebuilds pack.zip from items and calls the function. left() then lists the regular files under
 * the root, so each test sees what remained, temporary files included. The cases cover result
 * order and modes, targets whose name is already taken, and fallback when unnamed files are
 * refused. That refusal is simulated with a seccomp filter in a death-test child. The rest cover
 * hostile or damaged archives, checks made before the archive is opened, a link planted in the
 * staging folder, and cancellation.
 */
#include "archive/pack_archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "archive_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::archive {
namespace {

using test::file;
using test::Item;

class PackArchive : public ::testing::Test {
 protected:
  // root lies at "staging/files" inside the temporary folder and is not created by the fixture
  // itself.
  test::TempDir dir;
  fs::path root = dir / "staging/files";
  CancelToken token;

  // One expected target: its absolute path below root, the hex SHA-256 of content, and its byte
  // length.
  WantedEntry want(const std::string& path, const std::string& content) {
    return WantedEntry{root / path, test::sha256_hex(content), content.size()};
  }
  Result<std::vector<ExtractedFile>> run(const std::vector<Item>& items, WantedEntries wanted) {
    // Every call rewrites pack.zip in the same place, so a run reads only its own items.
    const auto zip = test::make_archive(dir / "pack.zip", Format::zip, items);
    return extract_pack_archive(zip, root, std::move(wanted), token);
  }
  // Files below the root, temporary ones included.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    // Folders are skipped, so an empty list means no file was left, though empty folders may
    // remain.
    for (const auto& name : test::tree(root))
      if (fs::is_regular_file(root / name)) out.push_back(name);
    return out;
  }
};

TEST_F(PackArchive, WritesExactlyTheWantedEntriesAtTheirTargets) {
  // The archive also holds an unwanted file, a bare "/" name and a second "mods/a.jar" with other
  // bytes; none of them causes a refusal, and the target gets "aaa". Results come one per target
  // in archive order: mods/a.jar twice (its second target is copies/a.jar), then config/b.toml,
  // giving four results from three wanted entries.
  auto result = run({test::dir("mods/"), file("mods/a.jar", "aaa"), file("unwanted.txt", "x"), file("/", ""),
                     file("config/b.toml", "bb"), file("mods/a.jar", "second copy"), file("bin/run.sh", "#!", 0755)},
                    {{"config/b.toml", {want("config/b.toml", "bb")}},
                     {"mods/a.jar", {want("mods/a.jar", "aaa"), want("copies/a.jar", "aaa")}},
                     {"bin/run.sh", {want("bin/run.sh", "#!")}}});
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 4u);
  EXPECT_EQ((*result)[0].entry, "mods/a.jar");
  EXPECT_EQ((*result)[0].target, root / "mods/a.jar");
  EXPECT_EQ((*result)[1].target, root / "copies/a.jar");
  EXPECT_EQ((*result)[2].entry, "config/b.toml");
  for (const auto& extracted : *result) {
    // An empty temp_path means the file already sits at its target, with nothing left for the
    // caller to move.
    EXPECT_TRUE(extracted.temp_path.empty()) << extracted.target << ": nothing left to move";
    EXPECT_EQ(test::read_file(extracted.target), extracted.entry == "mods/a.jar"   ? "aaa"
                                                 : extracted.entry == "bin/run.sh" ? "#!"
                                                                                   : "bb");
  }
  // The entry's 0755 survives, while copies/a.jar, from an entry without exec bits, gets 0644.
  EXPECT_EQ(fs::status(root / "bin/run.sh").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(root / "copies/a.jar").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  // Only the wanted targets exist: no unwanted entry and no leftover temporary file.
  EXPECT_EQ(left(), (std::vector<std::string>{"bin/run.sh", "config/b.toml", "copies/a.jar", "mods/a.jar"}));
}

// A name already taken in the staging folder (a file left by an earlier run, a link) is
// never written through or replaced here: the file comes beside it under a temporary
// name, for the caller's move.
TEST_F(PackArchive, ATakenTargetNameIsLeftAloneAndTheFileComesBesideIt) {
  // plant puts something at mods/a.jar before extraction: an ordinary file, a link to a file
  // outside the root, or a link to nothing.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"an older file", [](const fs::path& at) { test::write_file(at, "old"); }},
      {"a link to a file outside", [&](const fs::path& at) { fs::create_symlink(dir / "outside.txt", at); }},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(dir / "nowhere", at); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    test::write_file(dir / "outside.txt", "outside");
    fs::create_directories(root / "mods");
    c.plant(root / "mods/a.jar");
    // symlink_status compares a link as a link, not as whatever it points to.
    const auto before = fs::symlink_status(root / "mods/a.jar").type();
    auto result = run({file("mods/a.jar", "aaa"), file("mods/b.jar", "bb")},
                      {{"mods/a.jar", {want("mods/a.jar", "aaa")}}, {"mods/b.jar", {want("mods/b.jar", "bb")}}});
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    ASSERT_EQ(result->size(), 2u);
    // Result 0 is the taken name. Its file comes beside it as "a.jar.…tmp" in the same folder,
    // while the planted thing stays as it was and the outside file keeps its text.
    const auto& taken = (*result)[0];
    EXPECT_EQ(taken.temp_path.parent_path(), root / "mods") << c.name;
    EXPECT_TRUE(taken.temp_path.filename().string().starts_with("a.jar.")) << c.name;
    EXPECT_TRUE(taken.temp_path.filename().string().ends_with(".tmp")) << c.name;
    EXPECT_EQ(test::read_file(taken.temp_path), "aaa") << c.name;
    EXPECT_EQ(fs::symlink_status(root / "mods/a.jar").type(), before) << c.name;
    EXPECT_EQ(test::read_file(dir / "outside.txt"), "outside") << c.name;
    // b.jar had a free name, so it lands directly, with no temporary path.
    EXPECT_TRUE((*result)[1].temp_path.empty()) << c.name;
    EXPECT_EQ(test::read_file(root / "mods/b.jar"), "bb") << c.name;
  }
}

// From here on the kernel answers this process's calls of `syscall` with `err`; with
// `flag`, only the calls whose third argument has it.
bool refuse_in_this_process(long syscall, int err, unsigned flag = 0) {
#if defined(__x86_64__)
  // The filter checks the architecture first, since system call numbers differ between them. On
  // any other architecture nothing is installed and false is returned.
  constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // SECCOMP_RET_ERRNO with the errno in its low bits makes the call fail with that errno instead
  // of running.
  const unsigned refuse = SECCOMP_RET_ERRNO | static_cast<unsigned>(err);
  const unsigned nr = static_cast<unsigned>(syscall);
  // The program allows everything unless both the architecture and the call number match. For a
  // match it loads the low 32 bits of the third argument: if they share a bit with flag, the
  // refusal is returned; otherwise control falls to the last instruction. That instruction refuses
  // when flag is 0, because JSET with 0 never matches, and allows otherwise.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // its low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flag, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_STMT(BPF_RET | BPF_K, flag == 0 ? refuse : SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(program)), program};
  // no_new_privs must be set before an unprivileged process may install a filter. The filter then
  // lasts for the rest of the process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Where the kernel or the file system makes no unnamed files, or cannot name one once
// written, every file is written under a temporary name beside its target, as before.
TEST_F(PackArchive, WithoutUnnamedFilesEachFileComesUnderATemporaryNameBesideItsTarget) {
  // The threadsafe style re-runs the test binary in the child, so the filter installed there never
  // reaches this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Plain folder opens also set O_DIRECTORY's bit, so only the other O_TMPFILE bits are matched;
  // this catches unnamed-file opens alone.
  constexpr unsigned unnamed = O_TMPFILE & ~O_DIRECTORY;  // O_TMPFILE carries O_DIRECTORY's bit too
  struct Case {
    const char* name;
    long syscall;
    int err;
    unsigned flag;
  } cases[] = {
      {"no unnamed files", SYS_openat, EOPNOTSUPP, unnamed},
      {"an older kernel", SYS_openat, EISDIR, unnamed},
      {"unnamed files that cannot be named", SYS_linkat, EPERM, 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    const auto zip =
        test::make_archive(dir / "pack.zip", Format::zip,
                           {file("mods/a.jar", "aaa"), file("bin/run.sh", "#!", 0755), file("config/b.toml", "bb")});
    // Five targets from three entries, two of which each go to two places.
    const WantedEntries wanted = {{"mods/a.jar", {want("mods/a.jar", "aaa"), want("copies/a.jar", "aaa")}},
                                  {"bin/run.sh", {want("bin/run.sh", "#!"), want("bin/again.sh", "#!")}},
                                  {"config/b.toml", {want("config/b.toml", "bb")}}};
    // In a process of its own: the refusal stays with the process. That process ends
    // without unwinding, so its own scratch folder goes first.
    const auto in_child = [&] {
      // The exit codes tell failures apart: 2 means the filter was not installed, 3 means
      // extraction refused, 4 means a file was misplaced or wrong, and 5 means a wrong count or
      // stray files.
      if (!refuse_in_this_process(c.syscall, c.err, c.flag)) return 2;
      auto result = extract_pack_archive(zip, root, wanted, token);
      if (!result) {
        std::fprintf(stderr, "%s\n", result.error().text().c_str());
        return 3;
      }
      std::vector<std::string> temps;
      for (const auto& f : *result) {
        // Beside means the same folder, a name beginning with the target's name and a dot, and a
        // .tmp extension. The target itself must not exist, since nothing is moved into place.
        const bool beside = f.temp_path.parent_path() == f.target.parent_path() &&
                            f.temp_path.filename().string().starts_with(f.target.filename().string() + ".") &&
                            f.temp_path.extension() == ".tmp";
        const std::string content = f.entry == "mods/a.jar" ? "aaa" : f.entry == "bin/run.sh" ? "#!" : "bb";
        const auto mode = f.entry == "bin/run.sh" ? fs::perms(0755) : fs::perms(0644);
        if (!beside || fs::exists(f.target) || test::read_file(f.temp_path) != content ||
            (fs::status(f.temp_path).permissions() & fs::perms::all) != mode) {
          std::fprintf(stderr, "%s -> %s\n", f.target.c_str(), f.temp_path.c_str());
          return 4;
        }
        // The paths are collected relative to root and sorted so they can be compared with left(),
        // which must hold exactly these temporaries.
        temps.push_back(fs::relative(f.temp_path, root).string());
      }
      std::sort(temps.begin(), temps.end());
      return result->size() == 5 && left() == temps ? 0 : 5;
    };
    EXPECT_EXIT(
        {
          const int code = in_child();
          fs::remove_all(dir.path());
          std::exit(code);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(PackArchive, HostileOrDamagedArchivesAreRefusedAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string title;
  };
  // Only mods/a.jar with the 3 bytes "aaa" is wanted, and each case departs from that in one way.
  const WantedEntries wanted = {{"mods/a.jar", {want("mods/a.jar", "aaa")}}};
  // The size cases store 4 or 2 bytes against the expected 3. "aab" matches the size but fails the
  // hash, which has its own title.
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
    // No regular file may remain, temporary ones included, whichever stage did the refusing.
    EXPECT_TRUE(left().empty()) << c.name;
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  }
  auto longer = run({file("mods/a.jar", "aaaa")}, wanted);
  // The message quotes the announced size, the 3 bytes taken from the wanted entry.
  EXPECT_EQ(longer.error().message, "Файл «mods/a.jar» в архиве превышает заявленный размер (3 байт).");
  auto missing = run({file("mods/b.jar", "aaa")}, wanted);
  EXPECT_EQ(missing.error(), with_hint(user_error(ErrorCode::integrity, "Неполный архив",
                                                  "В архиве отсутствует ожидаемый файл «mods/a.jar»."),
                                       "Проверьте публикацию релиза или пересоберите архивы манифеста."));
}

TEST_F(PackArchive, WantedNamesAndTargetsAreCheckedBeforeReading) {
  // The archive does not exist, so the first two refusals show that the wanted name and the target
  // are checked before any reading. Only the third call, with both valid, gets as far as opening
  // the zip.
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
  // mods inside the root is a link to a folder beside it, so writing mods/a.jar through that link
  // must be refused, leaving that folder empty.
  fs::create_directory_symlink(dir / "elsewhere", root / "mods");
  auto result = run({file("mods/a.jar", "aaa")}, {{"mods/a.jar", {want("mods/a.jar", "aaa")}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().title, "Небезопасная ссылка");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(PackArchive, CancelledBeforeTheNextEntry) {
  // With the token cancelled before the call, the code is cancelled and no file is written.
  token.set_cancelled();
  auto result = run({file("mods/a.jar", "aaa")}, {{"mods/a.jar", {want("mods/a.jar", "aaa")}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_TRUE(left().empty());
}

}  // namespace
}  // namespace vexa::archive
