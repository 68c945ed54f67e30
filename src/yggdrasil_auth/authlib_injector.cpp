/*
 * Provides a jar whose SHA-256 has been checked, downloading it only when needed. A download plan
 * comes first from the site's metadata over the endpoint's route client, and otherwise from the
 * mirror's metadata over the shared client; both requests happen before the per-path lock is
 * taken. Under the lock, the jar on disk is hashed. It is kept when it matches the plan's digest
 * or, when no digest is available, the digest recorded beside it at its last check. Otherwise a
 * plan with a digest is downloaded under size and time limits, compared, written atomically and
 * recorded in the `.sha256` file.
 */
#include "yggdrasil_auth/authlib_injector.h"

#include <algorithm>

#include <fmt/format.h>

#include "error/keyed_lock.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/request.h"
#include "http/url.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/file_stat.h"

namespace vexa::auth {

namespace fs = std::filesystem;

namespace {

// The site path serves the metadata request and also the download, when the answer's address
// contains it.
constexpr std::string_view kSiteEndpoint = "/api/launcher/authlib-injector";
// The digest the jar beside it last matched, written only after that check.
constexpr std::string_view kVerifiedSuffix = ".sha256";

// Holds where the jar comes from, the digest it must match and the client that fetches it; a plan
// without a digest is never downloaded.
struct DownloadPlan {
  std::string url;
  std::optional<std::string> sha256;  // lower-case hex
  const http::HttpClient* client = nullptr;
};

// Only 64 hex digits of either case pass; the callers do the lower-casing.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_https(std::string_view url) { return paths::ascii_lower(url.substr(0, 8)) == "https://"; }

struct CappedBody {
  std::string bytes;
  bool over = false;  // more than the cap came; the read stopped there
  std::expected<http::HttpResponse::BodyEnd, http::TransportFailure> end;
};

// The body, read until it ends or passes `limit` bytes.
CappedBody read_capped(http::HttpResponse& response, std::uint32_t limit, const CancelToken& token) {
  CappedBody out;
  out.end = response.read_body(
      [&](std::string_view piece) {
        // A piece that would pass the limit is dropped whole and the callback answers false, so
        // `bytes` never exceeds `limit`. With a 64 KiB limit, 60 KiB already read and a 5 KiB
        // piece, `over` becomes true and 60 KiB stay.
        out.over = out.bytes.size() + piece.size() > limit;
        if (!out.over) out.bytes.append(piece);
        return !out.over;
      },
      token);
  return out;
}

// The whole body of a 2xx answer, at most `limit` bytes, within `timeout`; none for
// anything else. Metadata failures only decide which source is used, so none is told.
std::optional<std::string> fetch_small(const http::HttpClient& client, const std::string& url,
                                       const InjectorOptions& options, const CancelToken& token) {
  http::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(http::kUserAgent)}};
  request.timeout = options.metadata_timeout;
  auto response = client.send(request, token);
  // A transport failure or any status outside 200–299 gives none, as does a body that breaks off
  // or passes the cap below.
  if (!response || response->status() < 200 || response->status() > 299) return std::nullopt;
  auto body = read_capped(*response, options.metadata_limit, token);
  if (!body.end || body.over) return std::nullopt;
  return std::move(body.bytes);
}

std::string site_address(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The site's plan. A digest counts only when it came over HTTPS: over the plain-HTTP
// route anyone on the way could hand out both a jar and its digest.
std::optional<DownloadPlan> site_plan(const AuthEndpointStatus& endpoint, const http::HttpClient& client,
                                      const InjectorOptions& options, const CancelToken& token) {
  const std::string site = site_address(endpoint.request_site_url);
  if (!is_https(site)) return std::nullopt;
  auto body = fetch_small(client, site + std::string(kSiteEndpoint), options, token);
  if (!body) return std::nullopt;
  auto meta = json::read_text<SiteInjectorMeta>(*body);
  if (!meta || !is_sha256_hex(meta->sha256)) return std::nullopt;
  DownloadPlan plan{meta->downloadUrl, paths::ascii_lower(meta->sha256), &client};
  // An address that points at the site endpoint is rebuilt on this site's own base. The jar then
  // comes from the site address the metadata was read from, through the same client.
  if (meta->downloadUrl.find(kSiteEndpoint) != std::string::npos)
    plan.url = site + std::string(kSiteEndpoint) + "?download=1";
  return plan;
}

std::optional<DownloadPlan> mirror_plan(const http::HttpClient& client, const InjectorOptions& options,
                                        const CancelToken& token) {
  auto body = fetch_small(client, options.mirror_metadata_url, options, token);
  if (!body) return std::nullopt;
  auto meta = json::read_text<UpstreamInjectorMeta>(*body);
  if (!meta) return std::nullopt;
  DownloadPlan plan{meta->download_url, std::nullopt, &client};
  // The mirror's digest counts only when its metadata URL is HTTPS; otherwise the plan carries no
  // digest, and only a jar verified earlier can be used.
  if (meta->checksums && meta->checksums->sha256 && is_sha256_hex(*meta->checksums->sha256) &&
      is_https(options.mirror_metadata_url)) {
    plan.sha256 = paths::ascii_lower(*meta->checksums->sha256);
  }
  return plan;
}

std::string mirror_host(const InjectorOptions& options) {
  if (auto url = http::Url::parse(options.mirror_metadata_url)) return url->host();
  return std::string(kInjectorMirrorHost);
}

fs::path verified_record_path(const fs::path& jar) {
  fs::path record = jar;
  record += std::string(kVerifiedSuffix);
  return record;
}

// The jar's SHA-256 when it is a regular file that can be read.
std::optional<std::string> jar_digest(const fs::path& jar, const CancelToken& token) {
  // stat_no_follow keeps a symbolic link from counting as the jar, because a link is not a regular
  // file.
  auto stat = platform::stat_no_follow(jar);
  if (!stat || !stat->is_regular()) return std::nullopt;
  auto digest = hash::hash_file(jar, hash::Algorithm::Sha256, token);
  if (!digest) return std::nullopt;
  return *digest;
}

// The digest the jar was last verified against.
std::optional<std::string> verified_digest(const fs::path& jar) {
  // The record is read with a 1 KiB cap; a missing, unreadable or malformed record gives none,
  // which never equals a jar's digest.
  auto text = fsutil::read_file_if_present(verified_record_path(jar), 1024);
  if (!text || !*text) return std::nullopt;
  std::string digest(paths::trim_white_space(**text));
  if (!is_sha256_hex(digest)) return std::nullopt;
  return paths::ascii_lower(digest);
}

void remember_verified(const fs::path& jar, const std::string& digest) {
  // An unchanged record is not rewritten. A failed write is ignored, and the jar then counts only
  // while a digest can be fetched.
  if (verified_digest(jar) == digest) return;
  (void)fsutil::write_file_atomic(verified_record_path(jar), digest + "\n");
}

UserError download_error(std::string message) {
  return user_error(ErrorCode::download_failed, "Ошибка загрузки authlib-injector", std::move(message));
}

// The jar's bytes from the plan's address, whole, within the limits.
Result<std::string> download_jar(const DownloadPlan& plan, const InjectorOptions& options, const CancelToken& token) {
  http::HttpRequest request;
  request.url = plan.url;
  request.headers = {{"User-Agent", std::string(http::kUserAgent)}};
  request.timeout = options.download_timeout;
  request.transfer.stall_limit = options.stall_limit;
  auto response = plan.client->send(request, token);
  if (!response) {
    if (response.error().kind == http::TransportFailure::Kind::cancelled) return fail(cancelled_error());
    return fail(download_error(response.error().description()));
  }
  if (response->status() < 200 || response->status() > 299)
    return fail(download_error(fmt::format("HTTP {} при загрузке {}", response->status(), plan.url)));
  auto too_large = [&] {
    return download_error(fmt::format("Файл по адресу {} больше {} МБ: это не authlib-injector.", plan.url,
                                      options.jar_limit / (1024 * 1024)));
  };
  // A declared length over the limit is refused before any byte is read; the capped read still
  // catches bodies that declare less or nothing.
  if (auto length = response->content_length(); length && *length > options.jar_limit) return fail(too_large());
  auto body = read_capped(*response, options.jar_limit, token);
  // Size is checked before the end state, so an oversized body is reported as too large rather
  // than as a read error.
  if (body.over) return fail(too_large());
  if (!body.end) {
    if (body.end.error().kind == http::TransportFailure::Kind::cancelled) return fail(cancelled_error());
    return fail(ErrorCode::download_failed, "Ошибка чтения authlib-injector", body.end.error().description());
  }
  return std::move(body.bytes);
}

// Gives the process one lock table; it is keyed below by the jar's normalised absolute path, so
// provisioning of the same jar runs one at a time.
KeyedLocks& injector_locks() {
  static KeyedLocks locks;
  return locks;
}

}  // namespace

json::ReadResult<SiteInjectorMeta> SiteInjectorMeta::read_json(const json::Value& v) {
  json::Record r(v, "struct SiteInjectorMeta");
  SiteInjectorMeta m;
  r.required("downloadUrl", m.downloadUrl).required("sha256", m.sha256);
  return r.finish(std::move(m));
}

json::ReadResult<UpstreamInjectorChecksums> UpstreamInjectorChecksums::read_json(const json::Value& v) {
  json::Record r(v, "struct UpstreamInjectorChecksums");
  UpstreamInjectorChecksums c;
  r.optional("sha256", c.sha256);
  return r.finish(std::move(c));
}

json::ReadResult<UpstreamInjectorMeta> UpstreamInjectorMeta::read_json(const json::Value& v) {
  json::Record r(v, "struct UpstreamInjectorMeta");
  UpstreamInjectorMeta m;
  r.required("download_url", m.download_url).optional("checksums", m.checksums);
  return r.finish(std::move(m));
}

fs::path injector_jar_path(const fs::path& shared_root) { return shared_root / "authlib-injector.jar"; }

Result<fs::path> ensure_authlib_injector(const fs::path& shared_root, const AuthEndpointStatus& endpoint,
                                         const http::HttpClient& shared_client, Logger& logger,
                                         const CancelToken& token, const InjectorOptions& options) {
  if (auto ok = fsutil::ensure_dir(shared_root); !ok) return fail(ok.error());
  const fs::path jar = injector_jar_path(shared_root);

  // The site is asked through the endpoint's own client when it has one; the mirror is always
  // asked through the shared client.
  const http::HttpClient& route_client = endpoint.client ? *endpoint.client : shared_client;
  auto plan = site_plan(endpoint, route_client, options, token);
  if (!plan) plan = mirror_plan(shared_client, options, token);
  // A cancelled operation's requests fail: that is no verdict on the sources.
  if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());

  // Two launches at once: the second finds the first's jar in place.
  auto held = injector_locks().lock(paths::absolute_normalized(jar).string(), token);
  if (!held) return fail(held.error());

  // The jar is hashed under the lock, so another provisioning of the same jar has finished writing
  // it first.
  const auto current = jar_digest(jar, token);
  if (current) {
    // A match with a fresh digest also refreshes the record, so the jar stays usable later when no
    // digest can be fetched.
    if (plan && plan->sha256 && *current == *plan->sha256) {
      remember_verified(jar, *current);
      return jar;
    }
    // No digest to check against now: the jar counts when it is the one verified before.
    if ((!plan || !plan->sha256) && verified_digest(jar) == *current) return jar;
  }
  // This is reached only when no usable jar is on disk; no plan at all means neither source gave
  // readable metadata.
  if (!plan) {
    return fail(ErrorCode::download_failed, "Не удалось получить authlib-injector.jar",
                fmt::format("Ни сайт авторизации, ни зеркало {} не ответили.", mirror_host(options)));
  }
  // A plan without a digest, such as a mirror answer without an HTTPS checksum, would install an
  // unchecked jar, so the call stops.
  if (!plan->sha256) {
    return fail(with_hint(
        user_error(ErrorCode::integrity, "Не удалось проверить authlib-injector.jar",
                   fmt::format("Источник {} не сообщил контрольную сумму SHA-256 файла, а непроверенный агент "
                               "авторизации не запускается.",
                               plan->url)),
        "Попробуйте ещё раз, когда сайт авторизации будет доступен."));
  }
  if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());

  logger.log_info("auth", fmt::format("Загрузка authlib-injector.jar из {}", plan->url));
  auto body = download_jar(*plan, options, token);
  if (!body) return fail(body.error());
  // For example, a plan expecting digest D and a body hashing to E fails with both shown and
  // leaves the old jar untouched.
  const std::string digest = hash::sha256_hex(*body);
  if (digest != *plan->sha256) {
    return fail(ErrorCode::integrity, "Ошибка контрольной суммы authlib-injector",
                fmt::format("Ожидалось {}, получено {}", *plan->sha256, digest));
  }
  // The old jar stays whole until the new one replaces it in one step.
  if (auto ok = fsutil::write_file_atomic(jar, *body); !ok) return fail(ok.error());
  // The record is written only after the new jar is in place.
  remember_verified(jar, digest);
  return jar;
}

}  // namespace vexa::auth
