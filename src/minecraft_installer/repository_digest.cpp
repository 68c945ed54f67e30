/*
 * Reads, keeps and fetches the SHA-1 that a maven repository publishes beside an artifact. The
 * local copy lives at "{file}.sha1". fetch_repository_sha1 tries each URL in turn under one shared
 * deadline. It passes over 404s and unusable bodies, keeps the first other failure, and returns at
 * once on cancellation or on the first body that starts with a 40-digit hex digest.
 */
#include "minecraft_installer/repository_digest.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/request.h"
#include "paths/paths.h"

namespace vexa::installer {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Caps both the local copy and a downloaded body, so an oversized answer is never read whole.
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
  // Only the first word counts. An empty text, or one whose first word is not exactly 40 hex
  // digits, gives none, so a fetched body like that is passed over just like a 404.
  if (words.empty() || !is_sha1_hex(words.front())) return std::nullopt;
  return paths::ascii_lower(words.front());
}

// The text of a ".sha1" file, or none when the repository answers that it does not have
// one (404): that is no trouble, unlike every other failure.
Result<std::optional<std::string>> ask_repository(const std::string& url, std::chrono::milliseconds timeout,
                                                  const InstallServices& services, const CancelToken& token) {
  auto response = http::http_get(services.client, url, http::UrlPolicy::AnyHttps, {}, timeout, token);
  if (!response) return std::unexpected(response.error());
  const long status = response->status();
  if (status == 404) return std::optional<std::string>();
  if (status < 200 || status > 299) return fail(http::status_error(status, url));
  auto body = http::read_body_limited(*response, kDigestFileLimit, token);
  if (!body) return std::unexpected(body.error());
  return std::optional<std::string>(std::move(*body));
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
  const auto deadline = std::chrono::steady_clock::now() + services.digest_lookup_limit;
  for (const auto& url : urls) {
    const std::string digest_url = url + ".sha1";
    // Each request gets the smaller of 20 seconds and what is left of the whole limit; e.g. with a
    // 30-second limit and 25 seconds already spent, the next request may take 5.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, a timeout error is recorded unless an earlier failure already
    // was, so the call ends with that error rather than the integrity one.
    if (left <= std::chrono::milliseconds::zero()) {
      // The repositories not asked yet may have it: the time, not the file, ran out.
      if (!network)
        network = http::transport_error(
            {.kind = http::TransportFailure::Kind::timeout, .text = {}, .trust_store_file = {}}, digest_url);
      break;
    }
    auto text = ask_repository(digest_url, std::min<std::chrono::milliseconds>(kDigestTimeout, left), services, token);
    if (!text) {
      // Cancellation ends the look-up at once. Any other failure is kept only if it is the first,
      // and the next repository is tried.
      if (text.error().code == ErrorCode::cancelled) return std::unexpected(text.error());
      if (!network) network = text.error();
      continue;
    }
    if (!*text) continue;
    if (auto digest = digest_of(**text)) return *digest;
  }
  if (network) return std::unexpected(*network);
  return fail(ErrorCode::integrity, "Нет контрольной суммы",
              fmt::format("Файл {} нельзя проверить: ни его описание, ни репозиторий не дают его SHA-1.", name));
}

}  // namespace vexa::installer
