// Where runtimes are looked for, in which order, how one executable reached by several
// paths is listed once, and how the list is sorted: over a made-up Windows machine,
// over real folders here, and on this machine itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "java_manager/discovery.h"
#include "paths/paths.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa::java {
namespace {

namespace fs = std::filesystem;

// A Windows file system in memory: paths compared without letter case, relative ones
// taken from the current folder.
struct FakeWindows {
  static constexpr std::string_view kCurrentDir = "C:\\Users\\Игрок";
  std::map<std::string, std::string> env;
  std::map<std::string, std::vector<FolderEntry>> folders;  // by lower-cased path
  std::set<std::string> files;                              // lower-cased
  std::map<std::string, std::string> versions;              // lower-cased executable -> version text
  std::vector<std::string> probed;

  static std::string key(std::string_view path) {
    const auto& windows = platform::windows_x64_platform();
    return path_compare_key(windows, normalize_path_text(windows, path, kCurrentDir));
  }
  void add_file(const std::string& path, std::optional<std::string> version = std::nullopt) {
    files.insert(key(path));
    if (version) versions[key(path)] = *version;
  }

  SystemView view() {
    SystemView v;
    v.platform = &platform::windows_x64_platform();
    v.current_dir = kCurrentDir;
    v.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    v.list_folder = [this](const std::string& path) -> std::optional<std::vector<FolderEntry>> {
      auto it = folders.find(key(path));
      if (it == folders.end()) return std::nullopt;
      return it->second;
    };
    v.exists = [this](const std::string& path) { return files.contains(key(path)); };
    v.is_file = v.exists;
    return v;
  }

  JavaProber prober() {
    return [this](const std::string& path) -> Result<JavaInfoView> {
      probed.push_back(path);
      auto it = versions.find(key(path));
      if (it == versions.end()) return fail(ErrorCode::java, "Не удалось проверить Java", path);
      return JavaInfoView{path, it->second, *parse_java_major(it->second), false};
    };
  }
};

TEST(WindowsDiscovery, OrderDeduplicationAndSorting) {
  FakeWindows w;
  const std::string install = "D:\\Games\\Vexa";
  const std::string runtimes = install + "\\runtimes";
  w.folders[w.key(runtimes)] = {{"java-17-win32-x64", true},
                                {"custom8", true},
                                {"linked", false},
                                {"java-21-win32-x64.installing", true},
                                {"notes.txt", false}};
  w.add_file(runtimes + "\\java-17-win32-x64\\bin\\java.exe", "17.0.8");
  w.add_file(runtimes + "\\custom8\\bin\\java.exe", "1.8.0_392");
  w.add_file(runtimes + "\\linked\\bin\\java.exe", "21.0.1");
  w.add_file(runtimes + "\\java-21-win32-x64.installing\\bin\\java.exe", "21.0.1");

  const std::string adoptium = "C:\\Program Files\\Eclipse Adoptium";
  w.env["JAVA_HOME"] = "  " + adoptium + "\\jdk-21\\ ";
  w.add_file(adoptium + "\\jdk-21\\bin\\java.exe", "21.0.2");
  w.env["PATH"] = "C:\\PROGRAM FILES\\eclipse adoptium\\jdk-21\\.\\..\\jdk-21\\bin;\"C:\\Tools;x\\bin\";;" + runtimes +
                  "\\JAVA-17-WIN32-X64\\bin;C:\\nojava;.\\rel\\bin;C:\\broken\\bin";
  w.add_file("C:\\Tools;x\\bin\\java.exe", "21.0.1");
  w.add_file("C:\\Users\\Игрок\\rel\\bin\\java.exe", "11.0.2");
  w.add_file("C:\\broken\\bin\\java.exe");  // does not answer its probe
  w.env["ProgramFiles"] = "C:\\Program Files";
  w.env["LOCALAPPDATA"] = "C:\\Users\\Игрок\\AppData\\Local";
  w.folders[w.key(adoptium)] = {{"jdk-21", true}, {"jdk-17.0.9", true}, {"empty", true}};
  w.add_file(adoptium + "\\jdk-17.0.9\\bin\\java.exe", "17.0.9");
  w.folders[w.key("C:\\Program Files\\Zulu")] = {{"zulu-8", true}};
  w.add_file("C:\\Program Files\\Zulu\\zulu-8\\bin\\java.exe", "1.8.0_402");
  w.folders[w.key("C:\\Users\\Игрок\\AppData\\Local\\Java")] = {{"jre-21", true}};
  w.add_file("C:\\Users\\ИГРОК\\AppData\\Local\\Java\\jre-21\\bin\\java.exe", "21.0.3");

  const std::vector<std::string> expected_candidates = {
      runtimes + "\\java-17-win32-x64\\bin\\java.exe",
      runtimes + "\\custom8\\bin\\java.exe",
      adoptium + "\\jdk-21\\bin\\java.exe",
      "C:\\Tools;x\\bin\\java.exe",
      "C:\\Users\\Игрок\\rel\\bin\\java.exe",
      "C:\\broken\\bin\\java.exe",
      adoptium + "\\jdk-17.0.9\\bin\\java.exe",
      "C:\\Program Files\\Zulu\\zulu-8\\bin\\java.exe",
      "C:\\Users\\Игрок\\AppData\\Local\\Java\\jre-21\\bin\\java.exe",
  };
  EXPECT_EQ(java_candidates(w.view(), install), expected_candidates);

  auto found = find_java_installations(w.view(), install, w.prober());
  EXPECT_EQ(w.probed, expected_candidates) << "each executable is probed once, in discovery order";
  std::vector<std::tuple<std::string, std::uint32_t, bool>> got;
  for (const auto& f : found) got.emplace_back(f.path, f.major_version, f.managed);
  const std::vector<std::tuple<std::string, std::uint32_t, bool>> expected = {
      {runtimes + "\\java-17-win32-x64\\bin\\java.exe", 17, true},
      {runtimes + "\\custom8\\bin\\java.exe", 8, true},
      {adoptium + "\\jdk-21\\bin\\java.exe", 21, false},
      {"C:\\Tools;x\\bin\\java.exe", 21, false},
      {"C:\\Users\\Игрок\\AppData\\Local\\Java\\jre-21\\bin\\java.exe", 21, false},
      {adoptium + "\\jdk-17.0.9\\bin\\java.exe", 17, false},
      {"C:\\Users\\Игрок\\rel\\bin\\java.exe", 11, false},
      {"C:\\Program Files\\Zulu\\zulu-8\\bin\\java.exe", 8, false},
  };
  EXPECT_EQ(got, expected);
}

TEST(WindowsDiscovery, JavaHomeIsTakenUnlessBlank) {
  FakeWindows w;
  w.env["JAVA_HOME"] = "C:\\jdk-without-java";
  EXPECT_EQ(java_candidates(w.view(), "D:\\Vexa"), std::vector<std::string>{"C:\\jdk-without-java\\bin\\java.exe"});
  EXPECT_TRUE(find_java_installations(w.view(), "D:\\Vexa", w.prober()).empty());
  EXPECT_EQ(w.probed.size(), 1u);
  w.env["JAVA_HOME"] = " \t\u3000";
  EXPECT_TRUE(java_candidates(w.view(), "D:\\Vexa").empty());
  w.env["JAVA_HOME"] = std::string("C:\\\xff");  // not Unicode
  EXPECT_TRUE(java_candidates(w.view(), "D:\\Vexa").empty());
}

// Real folders and stand-in runtimes; the distributions' JVM folders are hidden so
// that only the folders made here count.
class HostDiscovery : public ::testing::Test {
 protected:
  SystemView view(std::map<std::string, std::string> env) {
    SystemView v = host_system_view([env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    auto real = v.list_folder;
    v.list_folder = [real](const std::string& path) -> std::optional<std::vector<FolderEntry>> {
      if (path.starts_with("/usr")) return std::nullopt;
      return real(path);
    };
    return v;
  }
  static fs::path stand_in_java(const fs::path& home, std::string_view version) {
    return test::write_script(home / "bin" / "java", "echo 'openjdk version \"" + std::string(version) + "\"' >&2");
  }

  test::TempDir dir;
};

TEST_F(HostDiscovery, LinksToOneProgramAreProbedOnce) {
  const fs::path install = dir / "install";
  const fs::path runtimes = install / "runtimes";
  const auto managed = stand_in_java(runtimes / "java-17-linux-x64", "17.0.2");
  stand_in_java(runtimes / "java-21-linux-x64.installing", "21.0.1");
  fs::create_directory_symlink(runtimes / "java-17-linux-x64", runtimes / "alias");
  const auto jdk = stand_in_java(dir / "jdk21", "21.0.1");
  fs::create_directories(dir / "bin-link");
  fs::create_symlink(jdk, dir / "bin-link" / "java");
  fs::create_directories(dir / "empty");
  const std::string path = (dir / "bin-link").string() + ":" + (dir / "jdk21/bin/../bin").string() +
                           "::" + (runtimes / "java-17-linux-x64" / "bin").string() + ":" + (dir / "empty").string();

  std::vector<std::string> probed;
  auto found = find_java_installations(view({{"JAVA_HOME", (dir / "jdk21").string()}, {"PATH", path}}),
                                       install.string(), [&](const std::string& p) {
                                         probed.push_back(p);
                                         return probe_java(p);
                                       });
  EXPECT_EQ(probed, (std::vector<std::string>{managed.string(), jdk.string()}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (JavaInfoView{managed.string(), "17.0.2", 17, true}));
  EXPECT_EQ(found[1], (JavaInfoView{jdk.string(), "21.0.1", 21, false}));

  // Without JAVA_HOME the first path that reaches the program names it.
  probed.clear();
  found = find_java_installations(view({{"PATH", path}}), install.string(), [&](const std::string& p) {
    probed.push_back(p);
    return probe_java(p);
  });
  EXPECT_EQ(probed, (std::vector<std::string>{managed.string(), (dir / "bin-link" / "java").string()}));
  EXPECT_EQ(scan_managed_runtimes(install), std::vector<fs::path>{managed});
}

TEST(MachineDiscovery, FindsTheMachinesJdkOnce) {
  test::TempDir dir;
  const auto java = test::find_on_path("java");
  ASSERT_TRUE(java);
  const auto jdk = fs::canonical(*java);
  auto found = find_java_installations(dir.path());
  std::set<fs::path> programs;
  bool jdk17 = false;
  for (const auto& f : found) {
    EXPECT_TRUE(programs.insert(fs::canonical(f.path)).second) << f.path << " is listed twice";
    EXPECT_FALSE(f.managed);
    if (fs::canonical(f.path) == jdk) jdk17 = f.major_version == 17;
  }
  EXPECT_TRUE(jdk17) << "the machine's OpenJDK 17 is not listed with major 17";
}

}  // namespace
}  // namespace vexa::java
