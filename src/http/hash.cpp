/*
 * Computes a file's SHA-256 or SHA-1 through OpenSSL's EVP interface and returns it as lower-case
 * hex. The file is read through a raw descriptor that Fd closes on every return path. A cancelled
 * token or a failed read ends the loop early with a failure.
 */
#include "http/hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace vexa::http {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// Owns one descriptor and closes it when destroyed; copying is deleted so the descriptor is closed
// exactly once.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

UserError io_error(int err) { return user_error_from_io(std::error_code(err, std::system_category())); }

}  // namespace

Result<std::string> hash_file(const std::filesystem::path& path, HashKind kind, const CancelToken& token) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail(io_error(errno));
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Any kind other than Sha256 selects SHA-1.
  const EVP_MD* md = kind == HashKind::Sha256 ? EVP_sha256() : EVP_sha1();
  // A context that cannot be allocated or initialised ends the process instead of returning an
  // error.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) std::abort();

  std::vector<unsigned char> buffer(kPiece);
  for (;;) {
    if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());
    ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two hex digits, high nibble first: 0xA5 becomes "a5".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace vexa::http
