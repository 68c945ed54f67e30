#include "http/policy.h"

#include <algorithm>

#include "http/url.h"

namespace vexa::http {

namespace {

bool is_plain_https(const Url& url) {
  return url.scheme() == "https" && url.user().empty() && !url.has_password();
}

}  // namespace

bool is_allowed_download_url(std::string_view text) {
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
