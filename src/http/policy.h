#pragma once
// Which addresses a request may reach. Every GET to the outside world names one
// policy; redirects are checked against it hop by hop.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::http {

enum class UrlPolicy : std::uint8_t {
  AllowedHosts = 0,              // the download allow-list only
  AllowedHostsOrReleaseApi = 1,  // the allow-list or the launcher's own latest-release address
  AnyHttps = 2,                  // any https address without user name or password
};

// Hosts from which packs and the launcher's own releases may be downloaded.
inline constexpr std::array<std::string_view, 6> kAllowedDownloadHosts = {
    "github.com",
    "raw.githubusercontent.com",
    "objects.githubusercontent.com",
    "release-assets.githubusercontent.com",
    "github-releases.githubusercontent.com",
    "cdn.modrinth.com",
};

inline constexpr std::string_view kGithubApiHost = "api.github.com";
inline constexpr std::string_view kLauncherReleasePath = "/repos/Drevik23/Vexa_Launcher/releases/latest";
inline constexpr std::string_view kLauncherReleaseUrl =
    "https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest";

// https, no user name or password, and a host on the allow-list (any letter case).
bool is_allowed_download_url(std::string_view url);
// The launcher's latest-release address: host and path compared ignoring ASCII case,
// the query not looked at.
bool is_launcher_release_url(std::string_view url);
bool is_allowed_by_policy(std::string_view url, UrlPolicy policy);

// The address's host, or the whole text when it has none or does not parse.
std::string host_for_message(std::string_view url);

}  // namespace vexa::http
