#include "http/policy.h"

#include <algorithm>

#include "http/url.h"

namespace vexa::http {

namespace {

bool is_plain_https(const Url& url) { return url.scheme() == "https" && url.user().empty() && !url.has_password(); }

bool is_plain_path_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// The shape nearly every address of a manifest has: "https://", a host of the allow-list
// as it is written there, then a path of letters, digits and the characters a path may
// hold unescaped. The parser accepts every such address, so it need not be asked;
// anything else (another case, a port, a user, escapes, a query) goes to the parser.
bool plainly_allowed(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme)) return false;
  text.remove_prefix(kScheme.size());
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  if (std::ranges::find(kAllowedDownloadHosts, text.substr(0, slash)) == kAllowedDownloadHosts.end()) return false;
  return std::ranges::all_of(text.substr(slash),
                             [](char c) { return is_plain_path_byte(static_cast<unsigned char>(c)); });
}

}  // namespace

bool is_allowed_download_url(std::string_view text) {
  if (plainly_allowed(text)) return true;
  auto url = Url::parse(text);
  if (!url || !is_plain_https(*url) || url->host().empty()) return false;
  return std::ranges::find(kAllowedDownloadHosts, url->host()) != kAllowedDownloadHosts.end();
}

bool is_launcher_release_url(std::string_view text) {
  auto url = Url::parse(text);
  return url && is_plain_https(*url) && url->host() == kGithubApiHost &&
         iequals_ascii(url->path(), kLauncherReleasePath);
}

bool is_allowed_by_policy(std::string_view text, UrlPolicy policy) {
  switch (policy) {
    case UrlPolicy::AllowedHosts:
      return is_allowed_download_url(text);
    case UrlPolicy::AllowedHostsOrReleaseApi:
      return is_allowed_download_url(text) || is_launcher_release_url(text);
    case UrlPolicy::AnyHttps: {
      auto url = Url::parse(text);
      return url && is_plain_https(*url) && !url->host().empty();
    }
  }
  return false;
}

std::string host_for_message(std::string_view text) {
  auto url = Url::parse(text);
  if (url && !url->host().empty()) return url->host();
  return std::string(text);
}

}  // namespace vexa::http
