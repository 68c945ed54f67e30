/*
 * Checks the readers for the version manifest and the asset index, and two helpers over their
 * results. read_version_manifest yields version entries that find_manifest_entry looks up by id,
 * and read_asset_index yields a map from asset names to hash and size. asset_object_location turns
 * a hash into a relative path and download address, or into an error when the hash could leave the
 * objects folder. client_download picks the client entry from a version's downloads map.
 */
#include "mc_version/manifest.h"

#include <gtest/gtest.h>

namespace vexa::mc_version {
namespace {

TEST(VersionManifest, ReadsEntriesInOrderWithOptionalDigest) {
  auto m = read_version_manifest(R"({
    "latest": {"release": "1.20.1", "snapshot": "23w31a"},
    "versions": [
      {"id": "1.20.1", "type": "release", "url": "https://piston-meta.mojang.com/a/1.20.1.json",
       "time": "t", "releaseTime": "t", "sha1": "abc", "complianceLevel": 1},
      {"id": "old", "url": "https://x.test/old.json"},
      {"id": "1.20.1", "url": "https://x.test/second.json"},
      ["arr", "https://x.test/arr.json"],
      ["arr3", "https://x.test/arr3.json", "def"]
    ]
  })");
  ASSERT_TRUE(m) << m.error().text();
  // Entries come as objects, with extra keys ignored, or as arrays of id, url and optional digest;
  // all five are kept, including the repeated id.
  ASSERT_EQ(m->versions.size(), 5u);
  EXPECT_EQ(m->versions[1].sha1, "");
  // For the repeated id the lookup returns the first entry's address. Matching is exact, so "1.20"
  // finds nothing.
  EXPECT_EQ(find_manifest_entry(*m, "1.20.1")->url, "https://piston-meta.mojang.com/a/1.20.1.json");
  EXPECT_EQ(find_manifest_entry(*m, "arr")->sha1, "");
  EXPECT_EQ(find_manifest_entry(*m, "arr3")->sha1, "def");
  EXPECT_EQ(find_manifest_entry(*m, "1.20"), nullptr);

  // An array whose only item is an empty array reads as no versions, while "[]" and "[[], 1]" are
  // refused below.
  auto nested = read_version_manifest("[[]]");
  ASSERT_TRUE(nested) << nested.error().text();
  EXPECT_TRUE(nested->versions.empty());
}

TEST(VersionManifest, RefusedDocuments) {
  // Refused: a null digest, a missing versions list, an array entry with too few or too many
  // items, a repeated key inside an entry, and text after the document.
  const char* refused[] = {
      R"({"versions":[{"id":"a","url":"u","sha1":null}]})",
      R"({"latest":{}})",
      R"([])",
      R"([[], 1])",
      R"({"versions":[["a"]]})",
      R"({"versions":[["a","u","s","extra"]]})",
      R"({"versions":[{"id":"a","id":"b","url":"u"}]})",
      R"({"versions":[]} x)",
  };
  for (const char* text : refused) EXPECT_FALSE(read_version_manifest(text)) << text;
}

TEST(AssetIndex, ReadsObjectsAndRefusesBadSizes) {
  auto index = read_asset_index(R"({"map_to_resources": false, "objects": {
    "icons/icon_16x16.png": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 3665},
    "minecraft/sounds/a.ogg": ["aa11", 7],
    "twice": {"hash": "first", "size": 1},
    "twice": {"hash": "second", "size": 2}
  }})");
  ASSERT_TRUE(index) << index.error().text();
  // Objects come as records or as [hash, size] pairs. Of two equal names the later one is kept, so
  // three remain.
  EXPECT_EQ(index->objects.size(), 3u);
  EXPECT_EQ(index->objects.at("minecraft/sounds/a.ogg").hash, "aa11");
  EXPECT_EQ(index->objects.at("twice").hash, "second");
  EXPECT_TRUE(read_asset_index(R"({"objects":{}})")->objects.empty());
  // A size is required and must be a non-negative integer, the objects key is required, and a pair
  // must have exactly two items.
  for (const char* text : {R"({"objects":{"a":{"hash":"h"}}})", R"({"objects":{"a":{"hash":"h","size":-1}}})",
                           R"({"objects":{"a":{"hash":"h","size":1.5}}})", R"({})", R"({"objects":{"a":["h"]}})",
                           R"({"objects":{"a":["h",1,2]}})"})
    EXPECT_FALSE(read_asset_index(text)) << text;
}

TEST(AssetIndex, ObjectLocationsStayInsideTheObjectsFolder) {
  // Both the path and the address use the hash's first two characters as a folder, followed by the
  // whole hash.
  auto ok = asset_object_location("bdf48ef6b5d0d23bbb02e17d04865216179f510a");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->relative_path, "objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");
  EXPECT_EQ((*ok)->url, "https://resources.download.minecraft.net/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");
  // The three-character hash gives an empty result rather than an error, while the names below,
  // which hold dots, slashes, backslashes or a colon, are errors.
  auto short_hash = asset_object_location("abc");
  ASSERT_TRUE(short_hash);
  EXPECT_FALSE(*short_hash);
  for (const char* hostile :
       {"../../../x", "..abcd", "ab/../../x", "ab\\cd", "/abs/path", "C:abcd", "a.bcd", "abcd."}) {
    auto r = asset_object_location(hostile);
    ASSERT_FALSE(r) << hostile;
    EXPECT_EQ(r.error().code, ErrorCode::minecraft_install);
    EXPECT_EQ(r.error().title, "Небезопасный путь в индексе ресурсов");
  }
}

TEST(ClientDownload, FindsTheClientEntry) {
  std::map<std::string, DownloadArtifact> downloads{{"server", {"", "s", 1, "u"}}};
  // Only the "client" key counts; an empty map, or one holding only "server", gives nothing.
  EXPECT_FALSE(client_download({}));
  EXPECT_FALSE(client_download(downloads));
  downloads["client"] = {"", "c", 2, "https://x.test/client.jar"};
  EXPECT_EQ(client_download(downloads)->sha1, "c");
}

}  // namespace
}  // namespace vexa::mc_version
