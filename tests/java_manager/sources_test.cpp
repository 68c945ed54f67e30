// What is read from Mojang and Adoptium, which builds and addresses are accepted, and
// which Java major an instance needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "java_manager/adoptium_runtime.h"
#include "java_manager/mojang_runtime.h"
#include "java_manager/runtime_install.h"
#include "java_manager/runtime_sources.h"

namespace vexa::java {
namespace {

// Builds may be objects or the array form [[url, sha1], [version name]]. Unknown keys such as
// "availability" or "released" are ignored, and an empty component list is accepted.
TEST(RuntimeRecords, MojangIndexAndManifest) {
  auto index = read_mojang_runtime_index(R"({
    "linux": {"java-runtime-gamma": [{"availability": {"group": 1}, "manifest": {"sha1": "ab", "size": 1, "url": "https://m/x.json"},
                                      "version": {"name": "17.0.8", "released": "2023"}}],
              "jre-legacy": []},
    "windows-x64": {"java-runtime-delta": [[["https://m/y.json", "cd"], ["21.0.3"]]]}})");
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(index->at("linux").at("java-runtime-gamma")[0].manifest.url, "https://m/x.json");
  EXPECT_EQ(index->at("windows-x64").at("java-runtime-delta")[0].version.name, "21.0.3");

  // One faulty build anywhere makes the whole index unreadable, as does a repeated key.
  EXPECT_FALSE(read_mojang_runtime_index(R"({"mac-os": {"x": [{"version": {"name": "1"}}]}, "linux": {}})"));
  EXPECT_FALSE(read_mojang_runtime_index(R"({"linux": {}, "linux": {}})"));

  // Entries may be directories, files or links, or the array form ["file", executable, [[sha1,
  // size, url]]]. A file with only an lzma download has no raw one, and a directory is never
  // executable.
  auto manifest = read_mojang_files_manifest(R"({"files": {
    "bin": {"type": "directory"},
    "bin/java": {"type": "file", "executable": true, "downloads": {"lzma": {"url": "u"}, "raw": {"sha1": "aa", "size": 5, "url": "https://d/j"}}},
    "lib/libz.so": {"type": "link", "target": "libz.so.1"},
    "legal": ["file", false, [["bb", 0, "https://d/l"]]],
    "only-lzma": {"type": "file", "downloads": {"lzma": {"sha1": "c", "size": 1, "url": "u"}}}}})");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_TRUE(manifest->files.at("bin/java").executable);
  EXPECT_EQ(manifest->files.at("bin/java").downloads->raw->size, 5u);
  EXPECT_EQ(manifest->files.at("legal").downloads->raw->url, "https://d/l");
  EXPECT_FALSE(manifest->files.at("only-lzma").downloads->raw);
  EXPECT_FALSE(manifest->files.at("bin").executable);

  // A raw download without its size cannot be checked: the manifest is unreadable.
  auto sizeless = read_mojang_files_manifest(
      R"({"files": {"bin/java": {"type": "file", "downloads": {"raw": {"sha1": "aa", "url": "https://d/j"}}}}})");
  ASSERT_FALSE(sizeless);
  EXPECT_NE(sizeless.error().text().find("size"), std::string::npos) << sizeless.error().text();
  // An entry without "type" is refused, as is a negative raw size.
  EXPECT_FALSE(read_mojang_files_manifest(R"({"files": {"a": {"executable": true}}})"));
  EXPECT_FALSE(read_mojang_files_manifest(
      R"({"files": {"a": {"type": "file", "downloads": {"raw": {"sha1": "a", "size": -1, "url": "u"}}}}})"));
}

// The answer must be an array. An entry may lack "binary" and a package may be null, but a size
// given as a string is refused. Unknown fields such as "signature_link" are ignored.
TEST(RuntimeRecords, AdoptiumAnswer) {
  auto assets =
      read_adoptium_assets(R"([{"binary": {"package": {"checksum": "AB", "link": "https://github.com/a.tar.gz",
      "name": "a.tar.gz", "size": 10, "signature_link": "x"}, "os": "linux"}, "version": {}}, {}])");
  ASSERT_TRUE(assets) << assets.error().text();
  ASSERT_EQ(assets->size(), 2u);
  EXPECT_EQ(assets->at(0).binary->package->size, 10u);
  EXPECT_FALSE(assets->at(1).binary);
  auto no_package = read_adoptium_assets(R"([{"binary": {"package": null}}])");
  ASSERT_TRUE(no_package);
  EXPECT_FALSE(no_package->at(0).binary->package);
  EXPECT_FALSE(read_adoptium_assets(R"({"binary": {}})"));
  EXPECT_FALSE(read_adoptium_assets(R"([{"binary": {"package": {"size": "10"}}}])"));
}

TEST(RuntimeSources, ComponentsAddressesAndPackages) {
  using Names = std::vector<std::string_view>;
  // Components by major: 21 and above map to delta, 17 to gamma, gamma-snapshot and beta in that
  // order, 16 to alpha and 8 to jre-legacy. Other majors, such as 11 or 18, have none.
  EXPECT_EQ(mojang_runtime_components(22), Names{"java-runtime-delta"});
  EXPECT_EQ(mojang_runtime_components(21), Names{"java-runtime-delta"});
  EXPECT_EQ(mojang_runtime_components(17),
            (Names{"java-runtime-gamma", "java-runtime-gamma-snapshot", "java-runtime-beta"}));
  EXPECT_EQ(mojang_runtime_components(16), Names{"java-runtime-alpha"});
  EXPECT_EQ(mojang_runtime_components(8), Names{"jre-legacy"});
  EXPECT_TRUE(mojang_runtime_components(11).empty());
  EXPECT_TRUE(mojang_runtime_components(18).empty());

  // The URL has a fixed shape (latest, hotspot, x64, jre, eclipse), and only the os value comes
  // from the descriptor.
  EXPECT_EQ(
      adoptium_assets_url(platform::windows_x64_platform(), 17),
      "https://api.adoptium.net/v3/assets/latest/17/hotspot?architecture=x64&image_type=jre&os=windows&vendor=eclipse");
  EXPECT_EQ(
      adoptium_assets_url(platform::linux_x64_platform(), 21),
      "https://api.adoptium.net/v3/assets/latest/21/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");

  // Only https is allowed. Hosts are matched whole and case-insensitively, and a port is allowed.
  // github.com.evil.org and piston-data.mojang.com are both refused.
  for (const auto* url :
       {"https://github.com/adoptium/x.zip", "https://GITHUB.com/x", "https://api.adoptium.net/v3/binary/x",
        "https://objects.githubusercontent.com/x", "https://release-assets.githubusercontent.com/x",
        "https://raw.githubusercontent.com/x", "https://cdn.modrinth.com/x", "https://github.com:8443/x"})
    EXPECT_TRUE(is_allowed_java_url(url)) << url;
  for (const auto* url : {"http://github.com/x", "https://example.org/jre.zip", "https://github.com.evil.org/x",
                          "ftp://api.adoptium.net/x", "not a url", "https://piston-data.mojang.com/x"})
    EXPECT_FALSE(is_allowed_java_url(url)) << url;

  // When a file name is given, it alone decides, by a case-sensitive ".zip" suffix: "jre.zip" is a
  // zip even with a .ZIP URL, and "jre.ZIP" is not. Without a name, the URL decides.
  EXPECT_TRUE(is_zip_package("https://x/jre.zip", std::nullopt));
  EXPECT_TRUE(is_zip_package("https://x/jre.ZIP", std::string("jre.zip")));
  EXPECT_FALSE(is_zip_package("https://x/jre.ZIP", std::string("jre.ZIP")));
  EXPECT_FALSE(is_zip_package("https://x/jre.tar.gz", std::string("jre.tar.gz")));

  // Accepted paths are relative and slash-separated, with non-empty components. Any "..", even
  // inside "a..b", is refused, as is a "." component, a backslash, a drive, a leading slash or an
  // empty path.
  for (const auto* path : {"bin/java", "lib/server/libjvm.so", "legal/java.base/LICENSE"})
    EXPECT_TRUE(is_safe_runtime_path(path)) << path;
  for (const auto* path : {"bin/../../x", "../x", "a..b", "/etc/passwd", "bin\\java", "C:/x", "", "a//b", "bin/."})
    EXPECT_FALSE(is_safe_runtime_path(path)) << path;
}

// A nonzero manifest major wins (17 over 21). 0 and 7 are passed over for the version's major, or,
// when that is absent, the Minecraft version. Releases up to 1.16.x give 8, 1.17 to 1.20.4 give
// 17, and 1.20.5 onward, including rc builds, gives 21. Unparsable or empty names give 21, and
// surrounding spaces are trimmed.
TEST(RequiredJavaMajor, ManifestThenVersionThenMinecraft) {
  struct Case {
    std::string minecraft;
    std::optional<std::uint32_t> manifest;
    std::optional<std::uint32_t> version;
    std::uint32_t major;
  };
  const std::vector<Case> cases = {
      {"1.20.1", 17, 21, 17},           {"1.20.1", 0, 21, 21},      {"1.20.1", 7, std::nullopt, 17},
      {"1.12.2", std::nullopt, 8, 8},   {"1.16.5", {}, {}, 8},      {"1.17", {}, {}, 17},
      {"1.19.4", {}, {}, 17},           {"1.20", {}, {}, 17},       {"1.20.4", {}, {}, 17},
      {"1.20.5", {}, {}, 21},           {"1.20.6-rc1", {}, {}, 21}, {"1.21.1", {}, {}, 21},
      {" 1.7.10 ", {}, {}, 8},          {"24w14a", {}, {}, 21},     {"1.99999999999", {}, {}, 21},
      {"1.20.99999999999", {}, {}, 17}, {"", {}, {}, 21},
  };
  for (const auto& c : cases)
    EXPECT_EQ(required_java_major(c.minecraft, c.manifest, c.version), c.major) << c.minecraft;
}

}  // namespace
}  // namespace vexa::java
