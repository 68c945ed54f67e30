#include "minecraft_installer/repository_digest.h"

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/request.h"
#include "paths/paths.h"

namespace vexa::installer {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDigestFileLimit = 4096;
constexpr auto kDigestTimeout = 20s;

fs::path beside(const fs::path& file) {
  fs::path p = file;
  p += ".sha1";
  return p;
}

// A ".sha1" file holds the digest, sometimes followed by blanks and the file's name.
std::optional<std::string> digest_of(std::string_view text) {
  const auto words = paths::split_white_space(text);
  if (words.empty() || !is_sha1_hex(words.front())) return std::nullopt;
  return paths::ascii_lower(words.front());
}

}  // namespace

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<std::string> read_sha1_beside(const fs::path& file) {
  auto text = fsutil::read_file_if_present(beside(file), kDigestFileLimit);
  if (!text || !*text) return std::nullopt;
  return digest_of(**text);
}

void write_sha1_beside(const fs::path& file, std::string_view sha1) {
  (void)fsutil::write_file_atomic(beside(file), sha1);
}

Result<std::string> fetch_repository_sha1(const std::vector<std::string>& urls, std::string_view name,
                                          const InstallServices& services, const CancelToken& token) {
  std::optional<UserError> network;
  for (const auto& url : urls) {
    auto text = http::get_text(services.client, url + ".sha1", std::nullopt, kDigestTimeout, kDigestFileLimit,
                               http::UrlPolicy::AnyHttps, token);
    if (text) {
      if (auto digest = digest_of(*text)) return *digest;
      continue;
    }
    if (text.error().code == ErrorCode::cancelled) return std::unexpected(text.error());
    // A repository that does not have the file (or its digest) is no network trouble.
    if (text.error().message.find("(404)") == std::string::npos && !network) network = text.error();
  }
  if (network) return std::unexpected(*network);
  return fail(ErrorCode::integrity, "Нет контрольной суммы",
              fmt::format("Файл {} нельзя проверить: ни его описание, ни репозиторий не дают его SHA-1.", name));
}

}  // namespace vexa::installer
