/*
 * Resolves a pack's server by trying its sources in a fixed order. A copy of each repository
 * servers.dat that yields a community server is kept on disk, so a later call can fall back to it
 * when the download fails. The cache file is named by the SHA-256 hex of the file's address, so
 * each repository and branch gets its own copy.
 */
#include "catalog_service/pack_server.h"

#include <chrono>

#include "catalog_service/repo_url.h"
#include "catalog_service/servers_dat.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/policy.h"
#include "http/request.h"

namespace vexa::catalog {

namespace {

// Bounds the wait for the repository's servers.dat download.
constexpr std::chrono::seconds kServersDatTimeout{12};

// The repository's own list, or its cached copy when the repository cannot be reached.
std::optional<ServerRef> repository_server(const http::HttpClient& client, const std::filesystem::path& data_dir,
                                           const PackSourceRef& source, const CancelToken& cancel) {
  auto url = source_file_url(source, "servers.dat");
  // When no address can be built (a bad official repository or branch), the repository source is
  // skipped, and its cache is skipped too.
  if (!url) return std::nullopt;
  const auto cache = servers_cache_file(data_dir, *url);
  auto bytes =
      http::get_bytes(client, *url, kServersDatTimeout, kServersDatMaxBytes, http::UrlPolicy::AllowedHosts, cancel);
  // Any download failure, such as a timeout, cancellation, refused host or oversized body, falls
  // back to the cached copy. A missing cache file then gives none.
  if (!bytes) return read_servers_dat_file(cache);
  auto server = read_servers_dat(*bytes);
  // Only a list that yields a server is cached. A reachable list without one returns none here and
  // leaves any older copy untouched and unread.
  if (server) {
    // Written whole or not at all; a failure only costs the offline fallback.
    (void)fsutil::ensure_dir(cache.parent_path());
    (void)fsutil::write_file_atomic(cache, *bytes);
  }
  return server;
}

}  // namespace

std::filesystem::path servers_cache_file(const std::filesystem::path& data_dir, std::string_view url) {
  // For example, data_dir/cache/servers/<64 hex digits>.dat.
  return data_dir / "cache" / "servers" / (hash::sha256_hex(url) + ".dat");
}

std::optional<ServerRef> resolve_pack_server(const http::HttpClient& client, const std::filesystem::path& data_dir,
                                             const PackSourceRef& source, const std::filesystem::path& instance_dir,
                                             const PackInfoJson& description, const CancelToken& cancel) {
  // The first source that gives a server wins, so the network is used only when the instance's own
  // file gives none.
  if (auto server = read_instance_servers_dat(instance_dir)) return server;
  if (auto server = repository_server(client, data_dir, source, cancel)) return server;
  if (auto server = filter_community_server(description.server)) return server;
  return server_preset_for_pack(description.id);
}

}  // namespace vexa::catalog
