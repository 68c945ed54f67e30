// The official catalogue address: only https addresses on GitHub's two hosts are kept;
// a web link to a file is turned into the raw address of that file.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "http/curl_lib.h"
#include "http/url.h"
#include "storage/settings_update.h"

namespace vexa::storage {

namespace {

// A browser's URL parser reads back-slashes in an https address's path as slashes;
// pasted Windows-style links rely on it.
std::string slashes_in_path(std::string_view text) {
  const bool https = http::iequals_ascii(text.substr(0, 6), "https:");
  const auto query_or_fragment = text.find_first_of("?#");
  std::string out(text);
  if (!https) return out;
  for (std::size_t i = 0; i < out.size() && i < query_or_fragment; ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const auto next = std::min(path.find('/', pos), path.size());
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

}  // namespace

UserError invalid_repo_error(std::string message) {
  return user_error(ErrorCode::manifest_invalid, "Некорректный адрес репозитория", std::move(message));
}

Result<std::string> normalize_catalog_url(std::string_view text) {
  // The address is read by the network library: without it, that is the player's error,
  // not an address that could be fixed.
  if (const auto& loaded = http::curl::load(); !loaded) return fail(loaded.error());
  auto url = http::Url::parse(slashes_in_path(http::clean_url_text(text)));
  if (!url) return fail(invalid_repo_error("Некорректная ссылка на каталог"));
  if (url->scheme() != "https") {
    return fail(invalid_repo_error("Ссылка на каталог должна начинаться с https://"));
  }
  if (url->host() == github_web_host) {
    const auto segments = path_segments(url->path());
    if (segments.size() >= 5 && segments[2] == "blob") {
      std::string raw = fmt::format("https://{}/{}/{}", github_raw_host, segments[0], segments[1]);
      for (std::size_t i = 3; i < segments.size(); ++i) {
        raw += '/';
        raw += segments[i];
      }
      return raw;
    }
  } else if (url->host() != github_raw_host) {
    return fail(invalid_repo_error(fmt::format("Каталог должен находиться на GitHub ({})", github_raw_host)));
  }
  return url->text();
}

}  // namespace vexa::storage
