/*
 * Checks that hash_file, which digests a file read in pieces, agrees with the test support's
 * SHA-256 and SHA-1 digests. It also checks the errors for a missing file and a set cancel token.
 * Finally, in-memory digests give the standard "abc" answers, and an incremental Hasher matches a
 * one-shot digest and can be used again after finishing.
 */
#include "hash/digest.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::hash {
namespace {

TEST(HashFile, DigestsAcrossPieceBoundaries) {
  test::TempDir dir;
  // The sizes cover an empty file and files on either side of 65,536 bytes, so a final partial
  // piece and an exact fit are both hashed.
  for (std::size_t size : {0u, 3u, 65'536u, 65'537u, 300'001u}) {
    const std::string bytes = test::random_bytes(size, size + 1);
    const auto file = dir / ("f" + std::to_string(size));
    test::write_file(file, bytes);
    CancelToken token;
    EXPECT_EQ(hash_file(file, Algorithm::Sha256, token), test::sha256_hex(bytes)) << size;
    EXPECT_EQ(hash_file(file, Algorithm::Sha1, token), test::sha1_hex(bytes)) << size;
  }
  test::write_file(dir / "abc", "abc");
  CancelToken token;
  EXPECT_EQ(hash_file(dir / "abc", Algorithm::Sha256, token),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_file(dir / "abc", Algorithm::Sha1, token), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HashFile, MissingFileAndCancellation) {
  test::TempDir dir;
  CancelToken token;
  auto missing = hash_file(dir / "absent", Algorithm::Sha256, token);
  ASSERT_FALSE(missing);
  // A missing file gives the same user error as a plain no_such_file_or_directory error code.
  EXPECT_EQ(missing.error(), user_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory)));

  test::write_file(dir / "f", "data");
  // A token cancelled before the call makes even a four-byte file fail as cancelled.
  token.set_cancelled();
  auto cancelled = hash_file(dir / "f", Algorithm::Sha256, token);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
}

TEST(Digest, BytesPiecesAndMd5) {
  // Known answers of the three digests for "abc".
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digest_hex(Algorithm::Md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digest(Algorithm::Md5, "abc").size(), 16u);

  // Piece by piece gives the same as all at once, and the hasher can be used again.
  Hasher hasher(Algorithm::Sha256);
  hasher.update(std::string_view("a"));
  hasher.update(std::string_view("bc"));
  EXPECT_EQ(hasher.finish_hex(), sha256_hex("abc"));
  // finish_hex leaves the hasher ready again: hashing "abc" a second time gives the same answer,
  // not a digest of "abcabc".
  hasher.update(std::string_view("abc"));
  EXPECT_EQ(hasher.finish_hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace vexa::hash
