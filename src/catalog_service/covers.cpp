/*
 * Turns a pack's cover reference into a data address for the page. load_pack_cover resolves the
 * reference to an address, downloads it with a 15-second timeout and a 5 MiB limit, and checks it
 * with cover_data_url. It then writes a CoverCacheFile at the name cover_cache_file derives from
 * the address, and read_cached reads that file back when a download fails. The cache is keyed by
 * address alone, so packs naming the same image share one file.
 */
#include "catalog_service/covers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog_service/pack_server.h"
#include "catalog_service/repo_url.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/policy.h"
#include "http/request.h"
#include "http/url.h"
#include "log/logger.h"

namespace vexa::catalog {

namespace {

constexpr std::chrono::seconds kCoverTimeout{15};
constexpr std::uint32_t kCoverLimit = 5 * 1024 * 1024;

// True when the prefix sits at the offset; the size test comes first, so a short body is never
// read past its end.
bool starts_with_bytes(std::string_view body, std::string_view prefix, std::size_t offset = 0) {
  return body.size() >= offset + prefix.size() && body.substr(offset, prefix.size()) == prefix;
}

// A failed read, a missing file and a record that does not parse all give none; the stored data
// address is returned as it is.
std::optional<std::string> read_cached(const std::filesystem::path& file) {
  auto text = fsutil::read_file_if_present(file, fsutil::kMaxDataFileBytes);
  if (!text || !*text) return std::nullopt;
  auto cached = json::read_text<CoverCacheFile>(**text);
  if (!cached) return std::nullopt;
  return std::move(cached->data_url);
}

}  // namespace

std::optional<std::string_view> cover_media_type(std::string_view body) {
  // PNG needs eight bytes but only the first four are compared.
  if (body.size() >= 8 && starts_with_bytes(body, "\x89PNG")) return "image/png";
  if (starts_with_bytes(body, "\xFF\xD8\xFF")) return "image/jpeg";
  // WebP needs both the container tag at offset 0 and the format tag at offset 8, so at least 12
  // bytes.
  if (body.size() >= 12 && starts_with_bytes(body, "RIFF") && starts_with_bytes(body, "WEBP", 8)) return "image/webp";
  return std::nullopt;
}

std::optional<std::string> cover_data_url(std::string_view body) {
  auto type = cover_media_type(body);
  if (!type) return std::nullopt;
  std::string url = "data:";
  url += *type;
  url += ";base64,";
  url += hash::base64_encode(body);
  return url;
}

json::ReadResult<CoverCacheFile> CoverCacheFile::read_json(const json::Value& v) {
  json::Record r(v, "struct CoverCacheFile");
  CoverCacheFile f;
  r.required("url", f.url).required("dataUrl", f.data_url);
  return r.finish(std::move(f));
}

std::filesystem::path cover_cache_file(const std::filesystem::path& data_dir, std::string_view url) {
  return data_dir / "cache" / "covers" / (hash::sha256_hex(url) + ".txt");
}

std::optional<std::string> load_pack_cover(const std::filesystem::path& data_dir, const http::HttpClient& client,
                                           const std::optional<std::string>& cover, std::string_view repo,
                                           std::string_view branch, const CancelToken& cancel, Logger& logger) {
  if (!cover) return std::nullopt;
  std::string url;
  if (http::ascii_lower(std::string_view(*cover).substr(0, 4)) == "http") {
    url = *cover;
  } else {
    auto raw = raw_github_url(repo, branch, *cover);
    if (!raw) return std::nullopt;
    url = std::move(*raw);
  }
  const auto cache = cover_cache_file(data_dir, url);
  auto body = http::get_bytes(client, url, kCoverTimeout, kCoverLimit, http::UrlPolicy::AllowedHosts, cancel);
  // Any failed download, cancellation included, falls back to the cached copy of the same address.
  if (!body) return read_cached(cache);

  auto data_url = cover_data_url(*body);
  // A body that downloads but is no recognised image gives none, not the cached copy, and that
  // copy is left untouched.
  if (!data_url) return std::nullopt;
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  file["url"] = url;
  file["dataUrl"] = *data_url;
  // The write makes the cache folder; a copy that cannot be kept costs only the cover's
  // showing without network.
  if (auto kept = fsutil::write_json_atomic(cache, file); !kept)
    logger.log_debug("catalog",
                     fmt::format("Не удалось сохранить копию обложки {}: {}", cache.string(), kept.error().text()));
  return data_url;
}

}  // namespace vexa::catalog
