// The official catalogue address: only https addresses on GitHub's two hosts are kept;
// a web link to a file is turned into the raw address of that file.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "storage/settings_update.h"

namespace vexa::storage {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Brings the text closer to what a browser's URL parser accepts before curl reads it:
// back-slashes in an https address's path count as slashes, and bytes outside ASCII are
// percent-encoded with upper-case digits.
std::string prepare(std::string_view text) {
  const bool https = ascii_lower(text.substr(0, 6)) == "https:";
  const auto query_or_fragment = text.find_first_of("?#");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (https && c == '\\' && i < query_or_fragment) out += '/';
    else if (c >= 0x80) out += fmt::format("%{:02X}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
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
  UrlHandle url(curl_url());
  if (!url) return fail(invalid_repo_error("Некорректная ссылка на каталог"));
  const std::string prepared = prepare(text);
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;
  if (curl_url_set(url.get(), CURLUPART_URL, prepared.c_str(), flags) != CURLUE_OK) {
    return fail(invalid_repo_error("Некорректная ссылка на каталог"));
  }
  if (get_part(url.get(), CURLUPART_SCHEME).value_or("") != "https") {
    return fail(invalid_repo_error("Ссылка на каталог должна начинаться с https://"));
  }
  const std::string host = ascii_lower(get_part(url.get(), CURLUPART_HOST).value_or(""));

  if (host == github_web_host) {
    const std::string path = get_part(url.get(), CURLUPART_PATH).value_or("/");
    const auto segments = path_segments(path);
    if (segments.size() >= 5 && segments[2] == "blob") {
      std::string raw = fmt::format("https://{}/{}/{}", github_raw_host, segments[0], segments[1]);
      for (std::size_t i = 3; i < segments.size(); ++i) {
        raw += '/';
        raw += segments[i];
      }
      return raw;
    }
  } else if (host != github_raw_host) {
    return fail(invalid_repo_error(fmt::format("Каталог должен находиться на GitHub ({})", github_raw_host)));
  }

  if (curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) {
    return fail(invalid_repo_error("Некорректная ссылка на каталог"));
  }
  auto serialised = get_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!serialised) return fail(invalid_repo_error("Некорректная ссылка на каталог"));
  return *serialised;
}

}  // namespace vexa::storage
