/*
 * Finds which route reaches the authentication server and keeps the chosen one in a shared cache.
 * resolve_auth_endpoint returns a fresh cached status for the same site URL; otherwise it probes
 * the domain's Yggdrasil URL. When that fails, it probes HTTPS to the fallback address (with the
 * site's host name pinned to it) on this thread while the proxy mirror is probed on another, and
 * then plain HTTP to the address. Every probe goes through probe_yggdrasil_api. The outcome is
 * logged only when its mode differs from the cached one, and is stored with the short time to live
 * after a total failure and the long one otherwise.
 */
#include "auth_config/endpoint.h"

#include <arpa/inet.h>

#include <array>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "http/curl_lib.h"
#include "http/request.h"
#include "http/url.h"
#include "json/write.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/thread.h"

namespace vexa::auth {

namespace {

constexpr std::string_view kScope = "auth";
// Appended to the proxy's or the address's base URL to form its API URL; the domain route uses the
// configured yggdrasil_url as it stands.
constexpr std::string_view kYggdrasilPath = "/api/yggdrasil";
// The metadata document is small; a larger answer is not the API.
constexpr std::uint32_t kProbeBodyLimit = 1024 * 1024;

struct IpAddress {
  std::string text;  // the standard text form
  bool v6 = false;
  // As it stands in an address or a route entry: IPv6 in square brackets.
  std::string host() const { return v6 ? "[" + text + "]" : text; }
};

// 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24 and 2001:db8::/32: reserved for
// documentation, never any server's. A build's neutral default lies there, and probing
// it would only send packets to an address that belongs to nobody.
bool documentation_address(const std::array<unsigned char, 16>& bytes, bool v6) {
  // IPv6 compares only the first four bytes (the /32 prefix); IPv4 compares the first three bytes
  // against each /24.
  if (v6) return bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8;
  return (bytes[0] == 192 && bytes[1] == 0 && bytes[2] == 2) ||
         (bytes[0] == 198 && bytes[1] == 51 && bytes[2] == 100) ||
         (bytes[0] == 203 && bytes[1] == 0 && bytes[2] == 113);
}

// The fallback address worth trying: an IP address outside the documentation ranges.
std::optional<IpAddress> parse_ip(std::string_view raw) {
  // Trimmed first, because inet_pton accepts no surrounding white space.
  const std::string text(paths::trim_white_space(raw));
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  // IPv4 is tried before IPv6, and a text that parses as neither gives nullopt. The round trip
  // through inet_ntop yields the standard form, so "::0001" comes back as "::1".
  for (const bool v6 : {false, true}) {
    const int family = v6 ? AF_INET6 : AF_INET;
    if (inet_pton(family, text.c_str(), bytes.data()) != 1) continue;
    if (documentation_address(bytes, v6)) return std::nullopt;
    // INET6_ADDRSTRLEN is large enough for the text of either family.
    inet_ntop(family, bytes.data(), out.data(), out.size());
    return IpAddress{out.data(), v6};
  }
  return std::nullopt;
}

std::optional<std::string> valid_proxy(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string text(paths::trim_white_space(*raw));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return std::nullopt;
  auto url = http::Url::parse(text);
  // Only URLs that Url::parse accepts with an http or https scheme pass.
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
  return text;
}

// The client for HTTPS to the server's own address: the site's host name pinned to it,
// certificates and host names checked as always, and a short connect time-out.
std::shared_ptr<const http::HttpClient> route_client(const http::HttpClient& shared, const http::Url& site,
                                                     const IpAddress& ip) {
  http::ClientOptions options;
  options.connect_timeout = kProbeTimeout;
  // The port defaults to 443 when the site URL names none.
  const std::uint16_t port = site.port().value_or(443);
  options.resolve.push_back(fmt::format("{}:{}:{}", site.host(), port, ip.host()));
  return std::make_shared<const http::HttpClient>(shared.derived(std::move(options)));
}

// Called only when the mode differs from the cached one. In domain mode, all_failed chooses
// between a warning with the summary and the note that the domain works; every other mode warns
// and names the route taken.
void log_mode_change(Logger& logger, const AuthConfig& config, const AuthEndpointStatus& status, bool all_failed) {
  switch (status.mode) {
    case AuthEndpointMode::domain:
      if (all_failed) {
        logger.log_warn(kScope, status.last_error.value_or(""));
      } else {
        logger.log_info(kScope, fmt::format("Сервер авторизации доступен по домену: {}", config.site_url));
      }
      return;
    case AuthEndpointMode::direct_ip_tls:
      logger.log_warn(kScope, fmt::format("Домен {} недоступен — используется HTTPS через прямой IP {}",
                                          config.site_url, status.fallback_ip.value_or("")));
      return;
    case AuthEndpointMode::cloudflare_proxy:
      logger.log_warn(kScope, fmt::format("Домен {} недоступен — используется Cloudflare-зеркало {}", config.site_url,
                                          status.active_site_url));
      return;
    case AuthEndpointMode::direct_ip_http:
      logger.log_warn(kScope, fmt::format("Домен {} недоступен — используется прямой HTTP {}", config.site_url,
                                          status.active_site_url));
      return;
  }
}

// A probe that failed: why, and the kind of a transfer that did not complete.
struct ProbeFailure {
  std::string text;
  std::optional<http::TransportFailure::Kind> transport;
};

std::expected<void, ProbeFailure> probe_yggdrasil_api(const http::HttpClient& client, std::string_view url) {
  // A token that is never cancelled: the request's kProbeTimeout is what bounds the probe.
  const CancelToken never;
  http::HttpRequest request{
      "GET", std::string(url), {{"User-Agent", std::string(http::kUserAgent)}}, std::nullopt, kProbeTimeout};
  auto response = client.send(request, never);
  // Only a transport failure carries a kind; resolve_auth_endpoint reads it to detect an
  // unreadable trust store.
  if (!response) return std::unexpected(ProbeFailure{response.error().description(), response.error().kind});
  if (response->status() < 200 || response->status() > 299) {
    return std::unexpected(ProbeFailure{"HTTP " + http::status_with_reason(response->status()), std::nullopt});
  }
  auto body = http::read_body_limited(*response, kProbeBodyLimit, never);
  if (!body) return std::unexpected(ProbeFailure{body.error().message, std::nullopt});
  // The key is searched as quoted text after the bytes are made valid UTF-8; the JSON itself is
  // never parsed.
  if (paths::to_valid_utf8(*body).find("\"signaturePublickey\"") == std::string::npos) {
    return std::unexpected(ProbeFailure{"ответ не является Yggdrasil API", std::nullopt});
  }
  return {};
}

}  // namespace

std::string_view endpoint_mode_text(AuthEndpointMode mode) {
  switch (mode) {
    case AuthEndpointMode::domain:
      return "domain";
    case AuthEndpointMode::direct_ip_tls:
      return "direct-ip-tls";
    case AuthEndpointMode::cloudflare_proxy:
      return "cloudflare-proxy";
    case AuthEndpointMode::direct_ip_http:
      return "direct-ip-http";
  }
  // Reached only for a value outside the enumerators.
  return "domain";
}

bool every_route_failed(const AuthEndpointStatus& status) {
  // Domain mode carries an error only when nothing answered, including when the network library
  // could not be loaded. A working fallback also sets last_error, to the domain's failure, but it
  // changes the mode.
  return status.mode == AuthEndpointMode::domain && status.last_error.has_value();
}

nlohmann::ordered_json serialize_endpoint_status(const AuthEndpointStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mode"] = endpoint_mode_text(status.mode);
  j["activeSiteUrl"] = status.active_site_url;
  j["activeYggdrasilUrl"] = status.active_yggdrasil_url;
  j["primarySiteUrl"] = status.primary_site_url;
  j["fallbackIp"] = json::or_null(status.fallback_ip);
  j["proxySiteUrl"] = json::or_null(status.proxy_site_url);
  j["lastError"] = json::or_null(status.last_error);
  j["lastErrorKind"] = status.last_error_kind ? nlohmann::ordered_json(http::failure_kind_text(*status.last_error_kind))
                                              : nlohmann::ordered_json(nullptr);
  j["trustStoreFile"] = json::or_null(status.trust_store_file);
  return j;
}

AuthEndpointCache::AuthEndpointCache(std::shared_ptr<const http::HttpClient> client, std::shared_ptr<Logger> logger,
                                     const Clock& clock)
    : client_(std::move(client)), logger_(std::move(logger)), clock_(clock) {}

std::optional<AuthEndpointStatus> AuthEndpointCache::fresh(std::string_view site_url) const {
  // The clock is read before locking, so the lock covers only the comparison.
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  // Stale once its age reaches the ttl, so a ttl of 0 is stale at once. An entry resolved for a
  // different site URL is refused too, so a changed configuration probes again.
  if (!entry_ || now - entry_->probed_at >= entry_->ttl || entry_->status.primary_site_url != site_url) {
    return std::nullopt;
  }
  return entry_->status;
}

std::optional<AuthEndpointMode> AuthEndpointCache::last_mode() const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  return entry_->status.mode;
}

void AuthEndpointCache::store(AuthEndpointStatus status, std::chrono::seconds ttl) {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  // Replaces any earlier entry. The time is taken when storing, after the probes, so the age
  // counts from the end of probing.
  entry_ = Entry{std::move(status), now, ttl};
}

void AuthEndpointCache::forget_failure() {
  std::lock_guard lock(mutex_);
  // The mode stays for the log's comparison with the next probe.
  if (entry_ && every_route_failed(entry_->status)) entry_->ttl = std::chrono::seconds(0);
}

bool is_local_host(std::string_view text) {
  auto url = http::Url::parse(paths::trim_white_space(text));
  if (!url || url->host().empty()) return false;
  const std::string& host = url->host();
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

std::expected<void, std::string> check_yggdrasil_api(const http::HttpClient& client, std::string_view url) {
  auto probed = probe_yggdrasil_api(client, url);
  // The transport kind is dropped and only the text is kept.
  if (!probed) return std::unexpected(std::move(probed.error().text));
  return {};
}

AuthEndpointStatus resolve_auth_endpoint(AuthEndpointCache& cache, const AuthConfig& config, bool force) {
  if (!force) {
    if (auto cached = cache.fresh(config.site_url)) return std::move(*cached);
  }
  // Read before probing, so the log compares against the route that was in use, stale or not. On
  // the first resolution it is nullopt, so that one is always logged.
  const auto previous_mode = cache.last_mode();
  const http::HttpClient& shared = *cache.client();

  // With a local site or API, neither the address nor the proxy is tried, so a failing local
  // server ends in domain mode with the summary.
  const bool local = is_local_host(config.site_url) || is_local_host(config.yggdrasil_url);
  // parse_ip drops addresses that do not parse and those in the documentation ranges.
  const std::optional<IpAddress> ip = local || !config.fallback_ip ? std::nullopt : parse_ip(*config.fallback_ip);
  const std::optional<std::string> proxy = local ? std::nullopt : valid_proxy(config.proxy_site_url);

  AuthEndpointStatus status;
  status.mode = AuthEndpointMode::domain;
  status.primary_site_url = config.site_url;
  if (ip) status.fallback_ip = ip->text;
  status.proxy_site_url = proxy;
  status.client = cache.client();
  // Sets only the mode and the shown URLs. The request URLs are set separately because
  // direct_ip_tls keeps requesting the site's own URLs through its pinned client.
  auto use = [&](AuthEndpointMode mode, std::string active_site, std::string active_yggdrasil) {
    status.mode = mode;
    status.active_site_url = std::move(active_site);
    status.active_yggdrasil_url = std::move(active_yggdrasil);
  };
  use(AuthEndpointMode::domain, config.site_url, config.yggdrasil_url);
  status.request_site_url = config.site_url;
  status.request_yggdrasil_url = config.yggdrasil_url;

  bool all_failed = false;
  // Checked first: without the library, every probe would fail in the same way.
  if (const auto& loaded = http::curl::load(); !loaded) {
    // Without the network library no route can be tried: every probe would fail alike.
    all_failed = true;
    status.last_error = loaded.error().text();
    status.last_error_kind = http::FailureKind::library_missing;
  } else if (auto domain = probe_yggdrasil_api(shared, config.yggdrasil_url); !domain) {
    std::vector<std::string> notes{fmt::format("домен: {}", domain.error().text)};

    // HTTPS to the server's own address and the proxy mirror, probed side by side.
    std::optional<std::string> tls_note;
    std::shared_ptr<const http::HttpClient> tls_client;
    // Stays nullopt when no proxy is configured, which adds no note below.
    std::optional<std::expected<void, std::string>> proxy_result;
    {
      // A probe that throws is a failed probe; without a thread of its own it runs here.
      auto probe_proxy = [&] {
        try {
          proxy_result = check_yggdrasil_api(shared, *proxy + std::string(kYggdrasilPath));
        } catch (...) {
          proxy_result = std::unexpected(platform::escaped_text());
        }
      };
      std::optional<std::thread> proxy_probe;
      if (proxy) {
        // When no thread can be started, the proxy is probed inline, before the TLS probe.
        if (auto started = platform::start_thread(probe_proxy)) proxy_probe = std::move(*started);
        else probe_proxy();
      }
      // Joins on every exit from this block, including an exception from the TLS probe. Without it
      // the thread could outlive the locals it writes, and a joinable std::thread being destroyed
      // terminates the program.
      struct Join {
        std::optional<std::thread>& thread;
        ~Join() {
          if (thread) thread->join();
        }
      } join{proxy_probe};
      auto site = http::Url::parse(config.site_url);
      if (ip && site && site->scheme() == "https" && !site->host().empty() && site->host() != ip->text &&
          site->host() != ip->host()) {
        tls_client = route_client(shared, *site, *ip);
        if (auto probe = check_yggdrasil_api(*tls_client, config.yggdrasil_url); !probe) {
          tls_note = fmt::format("IP TLS: {}", probe.error());
          // An empty tls_client is what marks the TLS route as failed below.
          tls_client.reset();
        }
      }
    }

    const std::string ip_site = ip ? "http://" + ip->host() : std::string();
    // The address over TLS wins over the proxy even when both answered. Its pinned client becomes
    // the status's client, while the request URLs stay the site's.
    if (tls_client) {
      use(AuthEndpointMode::direct_ip_tls, ip_site, ip_site + std::string(kYggdrasilPath));
      status.client = std::move(tls_client);
    } else {
      if (tls_note) notes.push_back(std::move(*tls_note));
      if (proxy_result && *proxy_result) {
        use(AuthEndpointMode::cloudflare_proxy, *proxy, *proxy + std::string(kYggdrasilPath));
        status.request_site_url = status.active_site_url;
        status.request_yggdrasil_url = status.active_yggdrasil_url;
      } else {
        if (proxy_result) notes.push_back(fmt::format("Cloudflare: {}", proxy_result->error()));
        all_failed = true;
        // Plain HTTP is tried last, and only after the TLS and proxy routes both failed.
        if (ip) {
          auto plain = check_yggdrasil_api(shared, ip_site + std::string(kYggdrasilPath));
          if (plain) {
            use(AuthEndpointMode::direct_ip_http, ip_site, ip_site + std::string(kYggdrasilPath));
            status.request_site_url = status.active_site_url;
            status.request_yggdrasil_url = status.active_yggdrasil_url;
            all_failed = false;
          } else {
            notes.push_back(fmt::format("IP HTTP: {}", plain.error()));
          }
        }
      }
    }
    // Example summary: "домен: …; IP TLS: …; IP HTTP: …", joined with "; ". When some route works,
    // last_error keeps only the domain's failure.
    status.last_error =
        all_failed ? fmt::format("Сервер авторизации недоступен ({})", fmt::join(notes, "; ")) : domain.error().text;
    // The other routes over HTTPS read the same file and fail alike.
    if (domain.error().transport == http::TransportFailure::Kind::trust_store) {
      status.last_error_kind = http::FailureKind::trust_store;
      status.trust_store_file = shared.trust_store_file();
    }
  }

  if (previous_mode != status.mode) log_mode_change(cache.logger(), config, status, all_failed);
  // A total failure is kept for only 15 seconds, so the next reader soon probes again.
  cache.store(status, all_failed ? kFailedRouteTtl : kWorkingRouteTtl);
  return status;
}

AuthEndpointStatus current_auth_endpoint(AuthEndpointCache& cache, const std::filesystem::path& data_dir) {
  // The file is read afresh on every call. The cache is checked here, and resolve_auth_endpoint,
  // called without force, checks it again.
  const AuthConfig config = load_auth_config(data_dir);
  if (auto cached = cache.fresh(config.site_url)) return std::move(*cached);
  return resolve_auth_endpoint(cache, config, false);
}

}  // namespace vexa::auth
