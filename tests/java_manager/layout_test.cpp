// The platform data of the Java search as pure functions, for both descriptors.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "java_manager/layout.h"
#include "java_manager/runtime_install.h"

namespace vexa::java {
namespace {

const Platform& windows = platform::windows_x64_platform();
const Platform& linux = platform::linux_x64_platform();

TEST(JavaLayout, ExecutablesAndManagedFolders) {
  // A trailing separator on the home folder is not doubled, so both Windows calls give the same
  // java.exe path.
  EXPECT_EQ(java_exe_path(windows, "C:\\jdk"), "C:\\jdk\\bin\\java.exe");
  EXPECT_EQ(java_exe_path(windows, "C:\\jdk\\"), "C:\\jdk\\bin\\java.exe");
  EXPECT_EQ(java_exe_path(linux, "/opt/jdk"), "/opt/jdk/bin/java");
  EXPECT_EQ(windows.java_window_executable, "javaw.exe");
  EXPECT_EQ(managed_runtime_name(windows, 17), "java-17-win32-x64");
  EXPECT_EQ(managed_runtime_name(linux, 21), "java-21-linux-x64");
  // This call takes no descriptor; on the machine these tests run on, it is expected to give the
  // linux-x64 name under the runtimes subfolder of the base.
  EXPECT_EQ(managed_runtime_dir("/games", 8), std::filesystem::path("/games/runtimes/java-8-linux-x64"));
  // Only names with the ".installing" suffix count as staging folders; the bare runtime name does
  // not.
  EXPECT_TRUE(is_staging_name("java-17-linux-x64.installing"));
  EXPECT_FALSE(is_staging_name("java-17-linux-x64"));
}

TEST(JavaLayout, SearchPathsSplitTheirOwnWay) {
  using List = std::vector<std::string>;
  // On Windows, ';' splits entries and empty entries are dropped. Quotes are removed and protect a
  // ';' inside them, and a trailing backslash stays. A quoted part also joins the unquoted text
  // after it: "\"C:\\Program Files\"\\bin" gives C:\Program Files\bin.
  EXPECT_EQ(split_search_path(windows, "C:\\a;\"C:\\b;c\";;D:\\x\\;\"C:\\Program Files\"\\bin;"),
            (List{"C:\\a", "C:\\b;c", "D:\\x\\", "C:\\Program Files\\bin"}));
  // On Linux only ':' splits, so ';' and quotes stay as plain text; the empty entry made by "::"
  // is dropped.
  EXPECT_EQ(split_search_path(linux, "/usr/bin::/opt/a;b:\"/q\""), (List{"/usr/bin", "/opt/a;b", "\"/q\""}));
  EXPECT_TRUE(split_search_path(linux, "").empty());
}

TEST(JavaLayout, SearchRootsFollowTheDescriptor) {
  std::map<std::string, std::string> env = {{"ProgramFiles", "C:\\Program Files"}, {"LOCALAPPDATA", "C:\\L\\"}};
  // Stands in for the environment reader: any name missing from the map gives nullopt, so
  // ProgramFiles(x86) is unset at first.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const std::vector<std::string> vendors = {"Eclipse Adoptium", "AdoptOpenJDK", "Java",  "Zulu",
                                            "BellSoft",         "Microsoft",    "Semeru"};
  std::vector<std::string> expected;
  // Expected order: every vendor under ProgramFiles, then every vendor under LOCALAPPDATA, whose
  // trailing backslash is not doubled.
  for (const auto& v : vendors) expected.push_back("C:\\Program Files\\" + v);
  for (const auto& v : vendors) expected.push_back("C:\\L\\" + v);
  EXPECT_EQ(java_search_roots(windows, lookup), expected);
  env["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
  // Once ProgramFiles(x86) is set, its roots follow the seven ProgramFiles roots, so index 7 holds
  // its first vendor.
  EXPECT_EQ(java_search_roots(windows, lookup)[7], "C:\\Program Files (x86)\\Eclipse Adoptium");
  // The Linux roots are a fixed list that ignores the environment.
  EXPECT_EQ(java_search_roots(linux, lookup),
            (std::vector<std::string>{"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java"}));
}

TEST(JavaLayout, PathsNormaliseAndCompareAsTheirSystemDoes) {
  struct Case {
    const Platform* platform;
    std::string path;
    std::string normalized;
  };
  // Odd cases: ".." above a drive root is kept (D:\Work with "..\..\..\x" gives D:\..\..\x), and a
  // rooted path without a drive takes the working folder's drive. A UNC server and share prefix is
  // never climbed past, and a bare drive becomes its root.
  const std::vector<Case> cases = {
      {&windows, "C:/Java/./jdk/../jre/bin/java.exe", "C:\\Java\\jre\\bin\\java.exe"},
      {&windows, "bin\\java.exe", "D:\\Work\\bin\\java.exe"},
      {&windows, "..\\..\\..\\x", "D:\\..\\..\\x"},
      {&windows, "\\Tools\\java.exe", "D:\\Tools\\java.exe"},
      {&windows, "\\\\server\\share\\jdk\\..\\bin", "\\\\server\\share\\bin"},
      {&windows, "E:", "E:\\"},
      {&linux, "/opt//jdk/./bin/../bin/java", "/opt/jdk/bin/java"},
      {&linux, "jdk/bin/java", "/home/u/jdk/bin/java"},
      {&linux, "/", "/"},
  };
  for (const auto& c : cases) {
    // Relative paths resolve against this working folder: D:\Work for Windows cases and /home/u
    // for Linux ones.
    const std::string cwd = c.platform == &windows ? "D:\\Work" : "/home/u";
    EXPECT_EQ(normalize_path_text(*c.platform, c.path, cwd), c.normalized) << c.path;
  }
  EXPECT_TRUE(path_is_within(windows, "D:\\Games\\RUNTIMES", "d:\\games\\runtimes\\java-17\\bin\\java.exe"));
  EXPECT_TRUE(path_is_within(windows, "C:\\Игры\\", "c:\\ИГРЫ\\x"));
  EXPECT_FALSE(path_is_within(windows, "D:\\Games\\runtimes", "D:\\Games\\runtimes-old\\java.exe"));
  EXPECT_FALSE(path_is_within(windows, "D:\\Games\\runtimes", "D:\\Games\\runtimes"));
  EXPECT_TRUE(path_is_within(linux, "/g/runtimes", "/g/runtimes/java-17/bin/java"));
  // Linux compares case-sensitively, so Runtimes is not runtimes.
  EXPECT_FALSE(path_is_within(linux, "/g/runtimes", "/g/Runtimes/java-17/bin/java"));
}

}  // namespace
}  // namespace vexa::java
