/*
 * Builds raw GitHub file addresses. Branch and path are percent-encoded segment by segment after
 * the path is checked to be a safe relative path. For official sources, the repository and branch
 * must also pass the settings validators. source_file_url joins both checks with raw_github_url.
 */
#include "catalog_service/repo_url.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "paths/paths.h"
#include "storage/settings_update.h"

namespace vexa::catalog {

namespace {

bool is_unreserved(unsigned char c) {
  // Exactly the RFC 3986 unreserved set; every other byte is escaped.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // This is only a lower bound: each escaped byte takes three characters.
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low nibble. A space (0x20) becomes "%20", and a byte 0xD0 becomes "%D0".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string encode_path(std::string_view text) {
  const auto segments = percent_encode_segments(text);
  // Slashes are never escaped themselves; they only join the encoded segments.
  return fmt::format("{}", fmt::join(segments, "/"));
}

}  // namespace

std::vector<std::string> percent_encode_segments(std::string_view text) {
  std::vector<std::string> segments;
  while (true) {
    const auto slash = text.find('/');
    // substr with npos takes the rest, so the last segment is pushed before the loop ends. "a//b"
    // gives "a", "", "b", and an empty text gives one empty segment.
    segments.push_back(encode_segment(text.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return segments;
}

Result<std::string> raw_github_url(std::string_view repo, std::string_view branch, std::string_view path) {
  // Only the path is checked here. The repository is put into the address unencoded, and the
  // branch is encoded but not validated.
  if (auto reason = paths::check_relative_path(path))
    return fail(ErrorCode::manifest_invalid, "Небезопасный путь", fmt::format("Путь «{}»: {}", path, *reason));
  return fmt::format("https://{}/{}/{}/{}", kRawGithubHost, repo, encode_path(branch), encode_path(path));
}

Status check_official_repo(std::string_view repo, std::string_view branch) {
  if (!storage::is_valid_repo_name(repo))
    return fail(ErrorCode::unknown, "Некорректный репозиторий", std::string(repo));
  if (!storage::is_valid_repo_branch(branch))
    return fail(ErrorCode::unknown, "Некорректная ветка", std::string(branch));
  return {};
}

Result<std::string> source_file_url(const PackSourceRef& source, std::string_view path) {
  if (source.official) {
    // Non-official sources go straight to address building without these checks.
    if (auto ok = check_official_repo(source.repo, source.branch); !ok) return std::unexpected(ok.error());
  }
  return raw_github_url(source.repo, source.branch, path);
}

}  // namespace vexa::catalog
