#pragma once
// Which route reaches the authentication server. The site's domain is tried first; when
// it fails, HTTPS to the server's own address under the site's name and the proxy mirror
// are tried together, then plain HTTP to that address. The answer is kept for 300
// seconds (15 after a total failure) so requests and launches do not pay for probes.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth_config/auth_config.h"
#include "error/clock.h"
#include "http/client.h"
#include "http/request.h"

namespace vexa {
class Logger;
}

namespace vexa::auth {

enum class AuthEndpointMode { domain, direct_ip_tls, cloudflare_proxy, direct_ip_http };

// "domain", "direct-ip-tls", "cloudflare-proxy", "direct-ip-http".
std::string_view endpoint_mode_text(AuthEndpointMode mode);

struct AuthEndpointStatus {
  AuthEndpointMode mode = AuthEndpointMode::domain;
  std::string active_site_url;
  std::string active_yggdrasil_url;
  std::string primary_site_url;
  std::optional<std::string> fallback_ip;
  std::optional<std::string> proxy_site_url;
  std::optional<std::string> last_error;
  // The kind of `last_error` when the failure is this computer's and not the server's or
  // the network's: the network library cannot be opened (library_missing), or no
  // certificate can be checked (trust_store, also when plain HTTP then answered). None
  // for any other failure.
  std::optional<http::FailureKind> last_error_kind;
  // With last_error_kind trust_store: the file that could not be read, where known.
  std::optional<std::string> trust_store_file;
  // Where and with which client the launcher's own requests go on this route; never
  // shown to the page.
  std::string request_site_url;
  std::string request_yggdrasil_url;
  std::shared_ptr<const http::HttpClient> client;
};

// The outcome when no route answered the probe: the domain, with the summary as its error.
bool every_route_failed(const AuthEndpointStatus& status);

// The public view: {mode, activeSiteUrl, activeYggdrasilUrl, primarySiteUrl, fallbackIp,
// proxySiteUrl, lastError, lastErrorKind, trustStoreFile}, absent values as null.
nlohmann::ordered_json serialize_endpoint_status(const AuthEndpointStatus& status);

// The last resolution, shared by every caller. The lock guards only the stored status;
// it is never held while probing.
class AuthEndpointCache {
 public:
  AuthEndpointCache(std::shared_ptr<const http::HttpClient> client, std::shared_ptr<Logger> logger,
                    const Clock& clock = system_clock());
  AuthEndpointCache(const AuthEndpointCache&) = delete;
  AuthEndpointCache& operator=(const AuthEndpointCache&) = delete;

  const std::shared_ptr<const http::HttpClient>& client() const { return client_; }
  Logger& logger() const { return *logger_; }
  const Clock& clock() const { return clock_; }

  // The stored status while it is fresh and was resolved for `site_url`.
  std::optional<AuthEndpointStatus> fresh(std::string_view site_url) const;
  // The mode of the stored status, fresh or not.
  std::optional<AuthEndpointMode> last_mode() const;
  void store(AuthEndpointStatus status, std::chrono::seconds ttl);
  // Makes a stored "every route failed" stale at once: the server has just answered a
  // request, so the next reader probes instead of repeating that nothing answers.
  void forget_failure();

 private:
  std::shared_ptr<const http::HttpClient> client_;
  std::shared_ptr<Logger> logger_;
  const Clock& clock_;

  mutable std::mutex mutex_;
  struct Entry {
    AuthEndpointStatus status;
    std::chrono::steady_clock::time_point probed_at;
    std::chrono::seconds ttl;
  };
  std::optional<Entry> entry_;
};

inline constexpr std::chrono::seconds kWorkingRouteTtl{300};
inline constexpr std::chrono::seconds kFailedRouteTtl{15};
inline constexpr std::chrono::seconds kProbeTimeout{3};

// The route to use: the cached one while fresh (unless forced), else a new probe of
// every route, stored and logged when the route changed. Never fails: when every route
// fails the answer is the domain with the summary in `last_error`.
AuthEndpointStatus resolve_auth_endpoint(AuthEndpointCache& cache, const AuthConfig& config, bool force);

// Success when a GET of `url` answers 2xx with a body naming "signaturePublickey";
// otherwise the reason as text.
std::expected<void, std::string> check_yggdrasil_api(const http::HttpClient& client, std::string_view url);

// True for an address on "localhost", "127.0.0.1" or "::1".
bool is_local_host(std::string_view text);

// The route as the page sees it: the cached one while fresh, else a probe. The
// configuration is loaded from the data folder.
AuthEndpointStatus current_auth_endpoint(AuthEndpointCache& cache, const std::filesystem::path& data_dir);

}  // namespace vexa::auth
