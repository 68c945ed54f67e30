/*
 * Checks how the library entries of a version file become files to download. maven_path splits a
 * colon-separated coordinate into its parts and a relative path, and library_url_candidates orders
 * the addresses to try for one path. resolve_libraries takes the RawLibrary list that libs parses
 * from JSON, applies rules and natives for the given platform, and yields ResolvedLibrary records
 * with path, digest, address, size, exclusions and a native flag. Each resolve test runs against
 * the Windows or the Linux x64 platform. The last test expects every entry whose path could leave
 * the libraries folder to be refused with one code and title.
 */
#include "mc_version/libraries.h"

#include <gtest/gtest.h>

#include "mc_version/maven.h"

namespace vexa::mc_version {
namespace {

// Host descriptions passed as the platform argument; the rules and natives cases below give
// different results for the two.
const auto& windows = platform::windows_x64_platform();
const auto& linux = platform::linux_x64_platform();

// Parses a JSON array of library entries. A parse failure is recorded as a non-fatal expectation
// failure and yields an empty list, so the caller's own size or result checks then fail with
// context.
std::vector<RawLibrary> libs(const std::string& text) {
  auto r = read_version_format<std::vector<RawLibrary>>(text);
  // r.error() is read only when parsing failed, because otherwise the conditional picks the empty
  // string.
  EXPECT_TRUE(r) << text << (r ? "" : r.error().text());
  return r ? *r : std::vector<RawLibrary>{};
}

TEST(MavenPath, BuildsPartsAndPathFromWhatThereIs) {
  struct Case {
    const char* coordinate;
    const char* path;
    const char* classifier;
    const char* extension;
  };
  // Path layout traced on "a.b:c:1:x": the dots of the group become folders a/b, then come
  // artifact c, version 1 and the file c-1-x with the default jar extension. The extension is
  // everything after the first '@', so "c@e@f" gives classifier c and extension "e@f". A trailing
  // '@' gives an empty extension and a path ending in a dot, a missing version leaves an empty
  // folder and "a-", and a fifth colon field is dropped.
  const Case cases[] = {
      {"g:a:v", "g/a/v/a-v.jar", "", "jar"},
      {"a:b:1@zip", "a/b/1/b-1.zip", "", "zip"},
      {"a.b:c:1:x", "a/b/c/1/c-1-x.jar", "x", "jar"},
      {"g:a", "g/a//a-.jar", "", "jar"},
      {"g:a:v:c:d", "g/a/v/a-v-c.jar", "c", "jar"},
      {"g:a:v@", "g/a/v/a-v.", "", ""},
      {"g:a:v:c@e@f", "g/a/v/a-v-c.e@f", "c", "e@f"},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
       "natives-windows", "jar"},
  };
  for (const auto& c : cases) {
    const auto m = maven_path(c.coordinate);
    // The coordinate is kept verbatim, including any '@' suffix.
    EXPECT_EQ(m.coordinate, c.coordinate);
    EXPECT_EQ(m.path, c.path) << c.coordinate;
    EXPECT_EQ(m.classifier, c.classifier) << c.coordinate;
    EXPECT_EQ(m.extension, c.extension) << c.coordinate;
  }
  // The group keeps its dots here; only the path turns them into folders.
  const auto m = maven_path("net.fabricmc:fabric-loader:0.14.21");
  EXPECT_EQ(m.group, "net.fabricmc");
  EXPECT_EQ(m.artifact, "fabric-loader");
  EXPECT_EQ(m.version, "0.14.21");
}

TEST(LibraryUrlCandidates, OwnAddressFirstThenExtrasThenFixedRepositories) {
  const std::string mojang = "https://libraries.minecraft.net/g/a/v/a-v.jar";
  // The four fixed repositories, in the order the function is expected to append them; the first
  // is the game's own library host.
  const std::vector<std::string> fixed = {mojang, "https://maven.minecraftforge.net/g/a/v/a-v.jar",
                                          "https://maven.neoforged.net/releases/g/a/v/a-v.jar",
                                          "https://repo1.maven.org/maven2/g/a/v/a-v.jar"};
  // Builds an expected list from the given leading addresses followed by each fixed repository not
  // already among them, so no address appears twice.
  auto with = [&](std::vector<std::string> head) {
    for (const auto& f : fixed)
      if (std::find(head.begin(), head.end(), f) == head.end()) head.push_back(f);
    return head;
  };
  const std::string path = "g/a/v/a-v.jar";
  // With no usable own address the result is exactly the fixed list: an absent, empty, plain-http
  // or upper-case-scheme address is dropped.
  EXPECT_EQ(library_url_candidates(path, std::nullopt, {}), fixed);
  EXPECT_EQ(library_url_candidates(path, "http://x.test/a.jar", {}), fixed);
  EXPECT_EQ(library_url_candidates(path, "", {}), fixed);
  // Surrounding whitespace is trimmed before the address is accepted and put first.
  EXPECT_EQ(library_url_candidates(path, "  https://x.test/a.jar \n", {}), with({"https://x.test/a.jar"}));
  EXPECT_EQ(library_url_candidates(path, "HTTPS://x.test/a.jar", {}), fixed);
  // A leading slash on the path and a trailing slash on the extra base collapse into one separator
  // when the two are joined.
  EXPECT_EQ(library_url_candidates("/" + path, std::nullopt, {"https://maven.fabricmc.net/"}),
            with({"https://maven.fabricmc.net/g/a/v/a-v.jar"}));
  // An own address equal to a fixed repository's address is not listed twice.
  EXPECT_EQ(library_url_candidates(path, mojang, {}), fixed);
  // The vanilla installer's one extra repository is Mojang's: listed once, right after
  // the own address.
  EXPECT_EQ(library_url_candidates(path, "https://x.test/a.jar", {"https://libraries.minecraft.net"}),
            with({"https://x.test/a.jar", mojang}));
}

TEST(ResolveLibraries, OrdinaryLibraries) {
  auto r = resolve_libraries(libs(R"([
    {"name":"g:a:v"},
    {"name":"g:b:v","checksums":["c1","c2"],"url":"https://maven.fabricmc.net/"},
    {"name":"g:c:v","url":""},
    {"name":"g:d:v","url":"https://repo.test/base"},
    {"name":"g:e:v","downloads":{"artifact":{"path":"","sha1":"s","url":"","size":0}}},
    {"name":"g:f:v","downloads":{"artifact":{"path":"x/f.jar","sha1":"s","url":"https://u.test/f","size":12}}},
    {"name":"g:g:v","downloads":{}},
    {"name":"g:h:v","url":"https://maven.fabricmc.net/","sha1":"h1","size":34,"checksums":["ignored"]}
  ])"),
                             windows);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 8u);
  const auto& v = *r;
  // The aggregate gives the coordinate, group and artifact, classifier, path, sha1, url, size,
  // exclude list and native flag. It shows the defaults for a bare name: the maven path, an empty
  // digest, the library host joined with the path, size -1 and not native.
  EXPECT_EQ(
      v[0],
      (ResolvedLibrary{
          "g:a:v", "g", "a", "", "g/a/v/a-v.jar", "", "https://libraries.minecraft.net/g/a/v/a-v.jar", -1, {}, false}));
  // With no stated digest, the first of several checksums is taken, and the url key serves as the
  // base for the maven path.
  EXPECT_EQ(v[1].sha1, "c1");
  EXPECT_EQ(v[1].url, "https://maven.fabricmc.net/g/b/v/b-v.jar");
  // An empty url key still acts as the base, so only a slash precedes the path.
  EXPECT_EQ(v[2].url, "/g/c/v/c-v.jar");
  // A base without a trailing slash gets one inserted before the path.
  EXPECT_EQ(v[3].url, "https://repo.test/base/g/d/v/d-v.jar");
  // An artifact entry with an empty path falls back to the maven path. Its empty url stays empty
  // instead of falling back to the library host, unlike v[6].
  EXPECT_EQ(v[4].path, "g/e/v/e-v.jar");
  EXPECT_EQ(v[4].sha1, "s");
  EXPECT_EQ(v[4].url, "");
  EXPECT_EQ(v[4].size, 0);
  // A non-empty artifact path is used as given rather than rebuilt from the coordinate.
  EXPECT_EQ(v[5].path, "x/f.jar");
  EXPECT_EQ(v[5].size, 12);
  // A loader profile's library states its digest and size beside its name.
  EXPECT_EQ(v[7].sha1, "h1");
  EXPECT_EQ(v[7].size, 34);
  // An empty downloads object behaves like no downloads at all: host address and unknown size -1.
  EXPECT_EQ(v[6].url, "https://libraries.minecraft.net/g/g/v/g-v.jar");
  EXPECT_EQ(v[6].size, -1);
}

TEST(ResolveLibraries, RulesAndNativesForBothPlatforms) {
  const auto list = libs(R"([
    {"name":"r:refused-on-windows:1","rules":[{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}]},
    {"name":"r:osx-only:1","rules":[{"action":"allow","os":{"name":"osx"}}]},
    {"name":"r:empty-rules:1","rules":[]},
    {"name":"n:arch:1","natives":{"windows":"natives-windows-${arch}","linux":"natives-linux"},
     "downloads":{"classifiers":{"natives-windows-64":{"path":"n/arch-64.jar","sha1":"w64","size":5,"url":""},
                                 "natives-linux":{"sha1":"l","url":"https://u.test/l.jar"}}},
     "extract":{"exclude":["META-INF/"]}},
    {"name":"n:osx-only:1","natives":{"osx":"natives-osx"},"downloads":{"artifact":{"url":"https://u.test/a"}}},
    {"name":"n:no-entry:1","natives":{"windows":"natives-windows","linux":"natives-linux"},
     "url":"https://ignored.test/","checksums":["ignored"]},
    {"name":"n:empty:1","natives":{}}
  ])");
  // Windows keeps three entries. The refused-on-windows entry's last matching rule disallows it,
  // and the osx-only rule matches nothing. A natives map without a Windows key, or with no keys at
  // all, drops its library entirely, even one that also has an artifact download.
  auto w = resolve_libraries(list, windows);
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_EQ(w->size(), 3u);
  EXPECT_EQ((*w)[0].coordinate, "r:empty-rules:1");
  // The ${arch} placeholder becomes 64 and the classifier is appended to the coordinate. Path,
  // digest and size come from the matching classifier entry, its empty url falls back to the
  // library host joined with that path, and the extract excludes are carried over.
  EXPECT_EQ((*w)[1], (ResolvedLibrary{"n:arch:1:natives-windows-64",
                                      "n",
                                      "arch",
                                      "natives-windows-64",
                                      "n/arch-64.jar",
                                      "w64",
                                      "https://libraries.minecraft.net/n/arch-64.jar",
                                      5,
                                      {"META-INF/"},
                                      true}));
  // Without a classifier entry, the path is built from the coordinate plus the classifier. The
  // library's own url and checksums are ignored for natives, leaving an empty digest, the host
  // address and size -1.
  EXPECT_EQ((*w)[2], (ResolvedLibrary{"n:no-entry:1:natives-windows",
                                      "n",
                                      "no-entry",
                                      "natives-windows",
                                      "n/no-entry/1/no-entry-1-natives-windows.jar",
                                      "",
                                      "https://libraries.minecraft.net/n/no-entry/1/no-entry-1-natives-windows.jar",
                                      -1,
                                      {},
                                      true}));

  // Linux keeps four entries, because the Windows-only disallow no longer matches and the earlier
  // allow-all decides.
  auto l = resolve_libraries(list, linux);
  ASSERT_TRUE(l) << l.error().text();
  ASSERT_EQ(l->size(), 4u);
  EXPECT_EQ((*l)[0].coordinate, "r:refused-on-windows:1");
  EXPECT_EQ((*l)[1].coordinate, "r:empty-rules:1");
  // The Linux classifier entry gives an address but no path, so the path comes from the
  // coordinate. Its missing size reads as 0, not the -1 used when there is no entry at all.
  EXPECT_EQ((*l)[2].path, "n/arch/1/arch-1-natives-linux.jar");
  EXPECT_EQ((*l)[2].url, "https://u.test/l.jar");
  EXPECT_EQ((*l)[2].size, 0);
  EXPECT_EQ((*l)[3].classifier, "natives-linux");
}

TEST(ResolveLibraries, RefusesPathsThatLeaveTheLibrariesFolder) {
  // Each entry parses fine but must be refused by resolve_libraries: a ".." as group, artifact or
  // version, or a slash or backslash inside a part. So must traversal carried in a classifier or
  // extension, and a name lacking its version, which maven_path alone turns into an empty folder.
  // Artifact, native and classifier-entry paths that climb up, are absolute, start with a drive
  // letter or use backslashes are refused too.
  const char* hostile[] = {
      R"({"name":"..:a:v"})",
      R"({"name":"g:..:v"})",
      R"({"name":"g:a:.."})",
      R"({"name":"g:a/b:v"})",
      R"({"name":"g:a\\b:v"})",
      R"({"name":"g/x:a:v"})",
      R"({"name":"g:a:v:../../x"})",
      R"({"name":"g:a:v@/../../x"})",
      R"({"name":"g:a"})",
      R"({"name":"g:a:v","downloads":{"artifact":{"path":"../../../etc/passwd"}}})",
      R"({"name":"g:a:v","downloads":{"artifact":{"path":"/etc/passwd"}}})",
      R"({"name":"g:a:v","downloads":{"artifact":{"path":"C:/Windows/x.jar"}}})",
      R"({"name":"g:a:v","downloads":{"artifact":{"path":"g\\..\\..\\x.jar"}}})",
      R"({"name":"n:a:v","natives":{"windows":"../../x","linux":"../../x"}})",
      R"({"name":"n:a:v","natives":{"windows":"c","linux":"c"},
          "downloads":{"classifiers":{"c":{"path":"../x.dll"}}}})",
  };
  for (const char* entry : hostile) {
    // Both platforms are tried, since natives and classifier entries are looked up under a
    // different key on each.
    for (const auto* p : {&windows, &linux}) {
      auto r = resolve_libraries(libs(std::string("[") + entry + "]"), *p);
      ASSERT_FALSE(r) << entry;
      // A refusal carries a fixed code and title, and a message starting with the library prefix.
      EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
      EXPECT_EQ(r.error().title, "Небезопасный путь библиотеки");
      EXPECT_TRUE(r.error().message.starts_with("Библиотека «")) << r.error().message;
    }
  }
  // A hostile library that does not apply on the platform is never turned into a path.
  auto skipped =
      resolve_libraries(libs(R"([{"name":"..:..:..","rules":[{"action":"allow","os":{"name":"osx"}}]}])"), linux);
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->empty());
}

}  // namespace
}  // namespace vexa::mc_version
