/*
 * Computes SHA-256, SHA-1 and MD5 digests through OpenSSL's EVP interface, using implementations
 * fetched once per process. Hasher owns one digest context; finish_hex restarts it, so the same
 * object can hash the next input. hash_file streams a file through a Hasher in 64 KiB reads into a
 * per-thread buffer and checks cancellation before each read. Hex and Base64 helpers format the
 * raw digests.
 */
#include "hash/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <openssl/evp.h>

#include "platform/os_error.h"

namespace vexa::hash {

namespace {

// Both the read size and the size of the per-thread buffer in hash_file.
constexpr std::size_t kPiece = 64 * 1024;

const EVP_MD* builtin_md(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Sha256:
      return EVP_sha256();
    case Algorithm::Sha1:
      return EVP_sha1();
    case Algorithm::Md5:
      return EVP_md5();
  }
  // Reached only for a value outside the three enumerators.
  std::abort();
}

// Each digest's implementation, fetched from the provider once: handed the built-in
// objects, OpenSSL looks the implementation up again on every digest begun, which costs
// more than hashing a small file.
const EVP_MD* md_of(Algorithm algorithm) {
  static const EVP_MD* const fetched[] = {
      EVP_MD_fetch(nullptr, "SHA256", nullptr),
      EVP_MD_fetch(nullptr, "SHA1", nullptr),
      EVP_MD_fetch(nullptr, "MD5", nullptr),
  };
  // The index relies on the enum values 0, 1, 2 matching the array order. A failed fetch (null)
  // falls back to the built-in object.
  const EVP_MD* md = fetched[static_cast<std::size_t>(algorithm)];
  return md ? md : builtin_md(algorithm);
}

// Closes the descriptor on every return path of hash_file. Copying is deleted so the descriptor
// cannot be closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

UserError io_error(int err) { return user_error_from_io(std::error_code(err, std::system_category())); }

}  // namespace

// Owns the EVP context. EVP_MD_CTX_new can return null, which the Hasher constructor turns into an
// abort.
struct Hasher::Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(Algorithm algorithm) : ctx_(std::make_unique<Ctx>()), algorithm_(algorithm) {
  // The three digests are always present in OpenSSL's default provider.
  if (!ctx_->ctx || EVP_DigestInit_ex(ctx_->ctx, md_of(algorithm_), nullptr) != 1) std::abort();
}
// After a move the source's ctx_ is null, so only destruction or assignment may follow on it.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size());
}

void Hasher::update(std::span<const unsigned char> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_->ctx, out, &length);
  // Restarting right away means the hasher always holds a started digest. A failed restart aborts
  // rather than leave it unusable.
  if (EVP_DigestInit_ex(ctx_->ctx, md_of(algorithm_), nullptr) != 1) std::abort();
  return to_hex({out, length});
}

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: byte 0xA7 becomes "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // Four characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock writes.
  // For 5 bytes that is 9, trimmed to 8 at the end.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock takes an int length: encode in pieces that are multiples of 3.
  constexpr std::size_t kPiece = 3 * 1024 * 1024;
  std::size_t written = 0;
  // Every piece except the last is a multiple of 3, so no padding appears mid-stream and the
  // pieces join into one encoding.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::vector<unsigned char> digest(Algorithm algorithm, std::string_view bytes) {
  // Sized to the maximum, then trimmed to the real length (32, 20 or 16 bytes).
  std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md_of(algorithm), nullptr) != 1) std::abort();
  out.resize(length);
  return out;
}

std::string digest_hex(Algorithm algorithm, std::string_view bytes) { return to_hex(digest(algorithm, bytes)); }

std::string digest_base64(Algorithm algorithm, std::string_view bytes) {
  const auto raw = digest(algorithm, bytes);
  return base64_encode({reinterpret_cast<const char*>(raw.data()), raw.size()});
}

Result<std::string> hash_file(const std::filesystem::path& path, Algorithm algorithm, const CancelToken& token) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail(io_error(errno));
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Hasher hasher(algorithm);
  // One buffer per thread, left uninitialised: a verification reads thousands of files,
  // and clearing a fresh buffer for each costs about as much as copying it in.
  thread_local const std::unique_ptr<unsigned char[]> buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  for (;;) {
    // Checked before each read, so at most one more piece is read after cancellation.
    if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());
    ssize_t got = ::read(file.fd, buffer.get(), kPiece);
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    // End of file. An empty file yields the digest of empty input.
    if (got == 0) break;
    hasher.update(std::span<const unsigned char>(buffer.get(), static_cast<std::size_t>(got)));
  }
  return hasher.finish_hex();
}

}  // namespace vexa::hash
