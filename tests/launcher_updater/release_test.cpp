// Release versions, the release listing and the choice of the release file.
#include "launcher_updater/release.h"

#include <gtest/gtest.h>

namespace vexa::launcher_updater {
namespace {

using std::strong_ordering;

// The cases show that parsing trims spaces and a leading run of "v"/"V", drops empty dot parts and
// a trailing dash, and refuses build metadata after '+', an empty core part, an empty text, a
// leading dash and texts that do not start with a number.
TEST(ReleaseVersionTest, ParsesCoreAndPreReleaseOrRefuses) {
  struct Case {
    std::string text;
    std::optional<ReleaseVersion> expected;
  };
  const Case cases[] = {
      {" vV1.2.3 ", ReleaseVersion{{1, 2, 3}, {}}},
      {"1.0.0-rc..1.", ReleaseVersion{{1, 0, 0}, {"rc", "1"}}},
      {"1.0-", ReleaseVersion{{1, 0}, {}}},
      {"1.99999999999999999999.3", ReleaseVersion{{1, 3}, {}}},  // a part past 64 bits is left out
      {"1.0.0+5", std::nullopt},
      {"1..0", std::nullopt},
      {"", std::nullopt},
      {"-beta", std::nullopt},
      {"nightly", std::nullopt},
      {"release-2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_release_version(c.text), c.expected) << c.text;
  // Both prefix letters are removed, so "vV0.4.6" becomes "0.4.6".
  EXPECT_EQ(strip_version_prefix("vV0.4.6"), "0.4.6");
}

// The cases show that missing core parts count as zero ("0.5" equals "0.5.0") and that numbers
// compare by value (10 above 9). A pre-release ranks below its release, numeric identifiers rank
// below alphanumeric ones, and a longer identifier list ranks above its own prefix. When either
// side does not parse, the two texts are compared as text.
TEST(ReleaseVersionTest, OrdersNumbersThenPreReleasesThenFallsBackToText) {
  struct Case {
    std::string latest, current;
    strong_ordering expected;
  };
  const Case cases[] = {
      {"0.5", "0.5.0", strong_ordering::equal},
      {"0.4.10", "0.4.9", strong_ordering::greater},
      {"1.0.0-beta", "1.0.0", strong_ordering::less},
      {"1.0.0", "1.0.0-beta", strong_ordering::greater},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", strong_ordering::less},
      {"1.0.0-1", "1.0.0-alpha", strong_ordering::less},
      {"1.0.0-rc.1", "1.0.0-rc.1.1", strong_ordering::less},
      {"1.0.0-+7", "1.0.0-8", strong_ordering::less},                       // "+7" reads as the number 7
      {"1.0.0-99999999999999999999", "1.0.0-1", strong_ordering::greater},  // too large: text
      {"release-2", "0.4.5", strong_ordering::greater},
      {"1.0.0+5", "1.0.0", strong_ordering::greater},  // text: the longer one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_release_versions(c.latest, c.current), c.expected) << c.latest << " vs " << c.current;
  }
}

// Here "newer" needs both a parsable latest text and a greater comparison: an equal version, a
// pre-release of the current one, and unparsable texts that compare greater as text all give
// false.
TEST(ReleaseVersionTest, OnlyAParsableGreaterVersionIsNewer) {
  EXPECT_TRUE(is_newer_release("0.4.6", "0.4.5"));
  EXPECT_FALSE(is_newer_release("0.4.5", "0.4.5"));
  EXPECT_FALSE(is_newer_release("1.0.0-beta", "1.0.0"));
  // Texts that compare greater but are no versions never count as newer.
  EXPECT_FALSE(is_newer_release("release-2", "0.4.5"));
  EXPECT_FALSE(is_newer_release("nightly", "0.4.5"));
}

// Unknown keys ("extra", "content_type") are skipped, a null "name" and a missing "digest" read as
// absent, and a missing "assets" gives an empty list.
TEST(ReleaseListingTest, ReadsTheLatestReleaseAndRefusesWhatIsNotOne) {
  auto ok = json::read_text<GitHubLatestRelease>(
      R"({"tag_name":"v1","name":null,"extra":{"x":1},"assets":[{"name":"a.exe","size":3,)"
      R"("browser_download_url":"https://github.com/a","content_type":"x"}]})");
  // On failure the message carries the reader's reason.
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->tag_name, "v1");
  EXPECT_FALSE(ok->name);
  ASSERT_EQ(ok->assets.size(), 1u);
  EXPECT_FALSE(ok->assets[0].digest);
  EXPECT_TRUE(json::read_text<GitHubLatestRelease>(R"({"tag_name":"v1"})")->assets.empty());

  // These are refused in turn: a missing tag, a duplicate key, text after the object, a negative
  // size, and a body that is not JSON at all.
  for (const char* bad :
       {R"({"name":"x"})", R"({"tag_name":"v1","tag_name":"v2"})", R"({"tag_name":"v1"} x)",
        R"({"tag_name":"v1","assets":[{"name":"a","size":-1,"browser_download_url":"u"}]})", "<html>"}) {
    EXPECT_FALSE(json::read_text<GitHubLatestRelease>(bad)) << bad;
  }
}

// The cases show that outer spaces are trimmed and the "sha256:" prefix is matched in any case.
// The 64 hex digits come back lowercase ("A"×64 becomes "a"×64). Another algorithm name, 63
// digits, a space after the colon, a non-hex digit and an absent value are all refused.
TEST(ReleaseFileTest, DigestsAreTakenOnlyInTheirExactForm) {
  const std::string hex(64, 'A');
  EXPECT_EQ(parse_asset_digest(" sha256:" + hex + " "), std::string(64, 'a'));
  EXPECT_EQ(parse_asset_digest("SHA256:" + std::string(64, 'f')), std::string(64, 'f'));
  for (const std::string& bad : {"SHA-256:" + hex, "sha256:" + hex.substr(1), "sha256: " + hex, "md5:" + hex,
                                 "sha256:" + std::string(63, 'a') + "g"}) {
    EXPECT_FALSE(parse_asset_digest(bad)) << bad;
  }
  EXPECT_FALSE(parse_asset_digest(std::nullopt));
}

// The default size is 10, so the asset passes the empty-file rule. The host is the only part of
// the address a test changes, and no digest is given.
GitHubReleaseAsset asset(std::string name, std::uint64_t size = 10, std::string host = "github.com") {
  return {name, size, "https://" + host + "/Drevik23/Vexa_Launcher/releases/download/v1/" + name, std::nullopt};
}

// Wraps the assets under test and returns only the chosen name, or nullopt when nothing fits.
std::optional<std::string> chosen(const std::vector<std::string>& names, const platform::Platform& p,
                                  InstallMode mode) {
  std::vector<GitHubReleaseAsset> assets;
  for (const auto& n : names) assets.push_back(asset(n));
  auto a = choose_release_asset(assets, p, mode);
  return a ? std::optional<std::string>(a->name) : std::nullopt;
}

// In these cases the mode picks the "Portable" or "Setup" name when both exist. A lone exe is
// taken whatever its kind, an arm64 name is used only when no plain one is listed, a plain program
// name outranks "Setup" for a portable copy, and the extension is matched in any case.
TEST(ReleaseFileTest, TheWindowsNamesAreChosenAsTheReleaseListsThem) {
  const auto& win = platform::windows_x64_platform();
  using M = InstallMode;
  EXPECT_EQ(chosen({"Launcher-Setup.exe", "Launcher-Portable.exe"}, win, M::portable), "Launcher-Portable.exe");
  EXPECT_EQ(chosen({"Launcher-Setup.exe", "Launcher-Portable.exe"}, win, M::installer), "Launcher-Setup.exe");
  EXPECT_EQ(chosen({"Launcher-Setup.exe"}, win, M::portable), "Launcher-Setup.exe");
  EXPECT_EQ(chosen({"Launcher-Portable.exe"}, win, M::manual), "Launcher-Portable.exe");
  EXPECT_EQ(chosen({"Launcher-Setup-arm64.exe", "notes.txt"}, win, M::installer), "Launcher-Setup-arm64.exe");
  EXPECT_EQ(chosen({"Launcher-Portable-arm64.exe", "Launcher-Portable.exe"}, win, M::portable),
            "Launcher-Portable.exe");
  EXPECT_EQ(chosen({"Launcher-Setup.exe", "VexaLauncher.EXE"}, win, M::portable), "VexaLauncher.EXE");
  EXPECT_EQ(chosen({"Installer.exe", "Launcher.exe"}, win, M::portable), "Launcher.exe");
  // A Windows copy takes no archive.
  EXPECT_EQ(chosen({"Launcher.zip"}, win, M::portable), std::nullopt);
}

// A Linux copy considers only AppImage files, in any case. The mode chooses between "Setup" and
// "Portable", and a release with only exe files gives nothing.
TEST(ReleaseFileTest, ALinuxCopyTakesOnlyLinuxFilesOfItsKind) {
  const auto& linux = platform::linux_x64_platform();
  const std::vector<std::string> release = {"VexaLauncher-Setup.exe", "VexaLauncher-Portable.exe",
                                            "VexaLauncher-Setup-x86_64.AppImage",
                                            "VexaLauncher-Portable-x86_64.AppImage"};
  EXPECT_EQ(chosen(release, linux, InstallMode::portable), "VexaLauncher-Portable-x86_64.AppImage");
  EXPECT_EQ(chosen(release, linux, InstallMode::installer), "VexaLauncher-Setup-x86_64.AppImage");
  EXPECT_EQ(chosen({"VexaLauncher-Setup.exe", "VexaLauncher-Portable.exe"}, linux, InstallMode::portable),
            std::nullopt);
  EXPECT_EQ(chosen({"Setup.AppImage", "vexalauncher.appimage"}, linux, InstallMode::portable), "vexalauncher.appimage");
}

// eligible_assets drops the zero-size file and the file on a host outside the allowed set, keeping
// only the third. That one is then chosen although its name says neither portable nor setup, and
// the chosen record carries the asset's URL and size unchanged.
TEST(ReleaseFileTest, EmptyFilesAndFilesOutsideTheAllowListAreNeverChosen) {
  const std::vector<GitHubReleaseAsset> assets = {asset("a-portable.exe", 0),
                                                  asset("b-portable.exe", 5, "evil.example"),
                                                  asset("c.exe", 5, "objects.githubusercontent.com")};
  auto eligible = eligible_assets(assets);
  ASSERT_EQ(eligible.size(), 1u);
  auto a = choose_release_asset(eligible, platform::windows_x64_platform(), InstallMode::portable);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "c.exe");
  EXPECT_EQ(a->url, assets[2].browser_download_url);
  EXPECT_EQ(a->size, 5u);
}

}  // namespace
}  // namespace vexa::launcher_updater
