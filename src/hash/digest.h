#pragma once
// Message digests (SHA-256, SHA-1, MD5) of bytes and of files, as lower-case hex.
// Files are read in 64 KiB pieces with the cancellation token checked before each.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::hash {

enum class Algorithm : std::uint8_t { Sha256 = 0, Sha1 = 1, Md5 = 2 };

// Lower-case hexadecimal of raw bytes.
std::string to_hex(std::span<const unsigned char> bytes);
// Standard Base64 (with "+", "/" and "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// The raw digest of `bytes`.
std::vector<unsigned char> digest(Algorithm algorithm, std::string_view bytes);
// The digest of `bytes` as lower-case hex.
std::string digest_hex(Algorithm algorithm, std::string_view bytes);
inline std::string sha256_hex(std::string_view bytes) { return digest_hex(Algorithm::Sha256, bytes); }
inline std::string sha1_hex(std::string_view bytes) { return digest_hex(Algorithm::Sha1, bytes); }
// The digest of `bytes` in Base64.
std::string digest_base64(Algorithm algorithm, std::string_view bytes);

// The digest of a file's content as lower-case hex; "cancelled" once the token is set.
Result<std::string> hash_file(const std::filesystem::path& path, Algorithm algorithm, const CancelToken& token);

// A digest computed piece by piece, for data that is hashed while it is copied.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();

  void update(std::string_view bytes);
  void update(std::span<const unsigned char> bytes);
  // The digest as lower-case hex; the hasher starts again afterwards.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  Algorithm algorithm_;
};

}  // namespace vexa::hash
