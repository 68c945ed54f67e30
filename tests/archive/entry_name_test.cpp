/*
 * Checks how archive entry names become places below the target folder, and how a path named both
 * as file and as folder is refused. The first test runs archive_entry_path over a table of names
 * and strip counts. An empty message means success, giving either a path with a folder flag or
 * nothing for a skipped entry. A message means a manifest_invalid refusal with a fixed title and
 * exactly that text. The second test feeds entry sequences into a fresh EntryKinds for each of two
 * platforms and records the index of the first refusal, which differs where a platform ignores
 * case.
 */
#include <gtest/gtest.h>

#include "archive/entry_name.h"

namespace vexa::archive {
namespace {

// One row: the stored name, how many leading folders to strip, and either the expected result or
// the refusal text.
struct NameCase {
  std::string name;
  std::uint64_t strip;
  std::optional<EntryPath> place;  // none with an empty message: skipped
  std::string message;             // the refusal's message
};

TEST(ArchiveEntryPath, AcceptsSkipsAndRefusesNames) {
  // Worked rows: "top/lib/" with strip 1 loses "top", and its trailing slash becomes the folder
  // flag, giving "lib" marked as a folder. "a/b/c" with strip 3 and "top/" with strip 1 leave no
  // segment, so those entries are skipped rather than refused. Stripping does not excuse a bad
  // name: "/top/x" and "a/.." are refused although strip would remove the offending part or more.
  const NameCase cases[] = {
      {"top/bin/java.exe", 1, EntryPath{"bin/java.exe", false}, ""},
      {"top/", 1, std::nullopt, ""},
      {"top/lib/", 1, EntryPath{"lib", true}, ""},
      {"top/Привет/файл.txt", 1, EntryPath{"Привет/файл.txt", false}, ""},
      {"top/x", 0, EntryPath{"top/x", false}, ""},
      {"a/b/c", 3, std::nullopt, ""},
      {"/", 0, std::nullopt, ""},
      {"", 0, std::nullopt, ""},
      {"/etc/passwd", 0, std::nullopt, "Недопустимый путь «/etc/passwd»."},
      {"/top/x", 1, std::nullopt, "Недопустимый путь «/top/x»."},
      {"top\\bin\\java", 1, std::nullopt, "Недопустимый путь «top\\bin\\java»."},
      {"top/../x", 1, std::nullopt, "Недопустимый путь «top/../x»."},
      {"top/./x", 1, std::nullopt, "Недопустимый путь «top/./x»."},
      {"../x", 0, std::nullopt, "Недопустимый путь «../x»."},
      {"a/..", 5, std::nullopt, "Недопустимый путь «a/..»."},
      {"C:/x", 0, std::nullopt, "Путь «C:/x»: буква диска запрещена."},
      {"top//x", 1, std::nullopt, "Путь «top//x»: абсолютный путь запрещён."},
      {"top/x//", 1, std::nullopt, "Путь «top/x//»: пустой сегмент пути."},
      {"top/con.txt", 1, std::nullopt, "Путь «top/con.txt»: зарезервированное имя «con.txt»."},
      {"top/.VexaLauncher/state.json", 1, std::nullopt,
       "Путь «top/.VexaLauncher/state.json»: служебная папка лаунчера защищена."},
      {"top/x/a:b", 1, std::nullopt, "Путь «top/x/a:b»: недопустимые символы в пути."},
      {"top/a\x01", 1, std::nullopt, "Путь «top/a\x01»: управляющие символы запрещены."},
      {"top/dot.", 1, std::nullopt, "Путь «top/dot.»: сегмент не может оканчиваться точкой или пробелом."},
  };
  // ASSERT inside the loop ends the whole test at the first failing row, and the streamed name
  // tells which row it was.
  for (const auto& c : cases) {
    auto got = archive_entry_path(c.name, c.strip);
    if (c.message.empty()) {
      // gtest evaluates the streamed message only when the assertion fails, so got.error() is read
      // only when there is an error.
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.place) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().code, ErrorCode::manifest_invalid);
      EXPECT_EQ(got.error().title, "Небезопасный путь в архиве");
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

// One sequence of entries, each a stripped path with its folder flag, plus the index at which each
// platform must refuse, or none when the whole sequence is accepted.
struct KindsCase {
  std::vector<std::pair<std::string, bool>> entries;  // path, folder
  std::optional<std::size_t> refused_on_linux;        // index of the refused entry
  std::optional<std::size_t> refused_on_windows;
};

TEST(EntryKinds, RefusesAPathThatIsBothFileAndFolderByEachPlatformsRules) {
  // A file "a" followed by anything below "a" clashes on both platforms, in either order.
  // Repeating the same kind is accepted, and so is naming parent folders after a deeper file. The
  // last three rows clash only when case is ignored: "Lib/x" makes "Lib" a folder, so a file "lib"
  // is refused at index 1 on the case-insensitive platform alone. The non-ASCII letter in "Ärger"
  // clashes the same way.
  const KindsCase cases[] = {
      {{{"a", false}, {"a/b", false}}, 1, 1},
      {{{"a/b", false}, {"a", false}}, 1, 1},
      {{{"a", true}, {"a", false}}, 1, 1},
      {{{"a", false}, {"a", true}}, 1, 1},
      {{{"a", false}, {"a", false}, {"a", false}}, std::nullopt, std::nullopt},
      {{{"a/b/c", false}, {"a/b", true}, {"a", true}}, std::nullopt, std::nullopt},
      {{{"Lib/x", false}, {"lib", false}}, std::nullopt, 1},
      {{{"JAVA", false}, {"java/bin", true}}, std::nullopt, 1},
      {{{"Ärger/x", false}, {"ärger", false}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    for (const auto* platform : {&platform::linux_x64_platform(), &platform::windows_x64_platform()}) {
      // The expectation is chosen by the platform's case_insensitive_paths flag, not by which
      // platform it is.
      const auto expected = platform->case_insensitive_paths ? c.refused_on_windows : c.refused_on_linux;
      EntryKinds kinds(*platform);
      std::optional<std::size_t> refused;
      // The loop stops at the first refusal, so later entries are never added and at most one
      // index is recorded.
      for (std::size_t i = 0; i < c.entries.size() && !refused; ++i) {
        // The refusal message quotes the first argument, the name as stored, which is why it
        // carries the "stored/" prefix.
        auto r = kinds.add("stored/" + c.entries[i].first, c.entries[i].first, c.entries[i].second);
        if (!r) {
          refused = i;
          EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
          EXPECT_EQ(r.error().message,
                    "Путь «stored/" + c.entries[i].first + "» в архиве указан и как файл, и как папка.");
        }
      }
      EXPECT_EQ(refused, expected) << c.entries.front().first << " on " << platform->rule_os_name;
    }
  }
}

}  // namespace
}  // namespace vexa::archive
