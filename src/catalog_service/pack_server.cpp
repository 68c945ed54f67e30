/*
 * Decides whether a server host lies under the community's domain and supplies the local sources
 * of a pack's server: an instance's servers.dat, a description's server and a preset keyed by pack
 * id. A description's server is checked and cleaned through filter_community_server, while presets
 * are returned as they are listed.
 */
#include "catalog_service/pack_server.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "catalog_service/servers_dat.h"
#include "catalog_service/text.h"
#include "community/community.h"
#include "http/url.h"
#include "paths/paths.h"

namespace vexa::catalog {

bool is_community_host(std::string_view host) {
  // Cleaning comes before the test, so " A.Example. " and "a.example" are judged the same.
  const std::string h = http::ascii_lower(text::strip_trailing_dots(paths::trim_white_space(host)));
  const std::string suffix = fmt::format(".{}", community::kDomain);
  // The length check rejects the bare suffix: with domain d, "a.d" passes, while ".d" (equal in
  // length) and "d" (shorter) both fail.
  return h.size() > suffix.size() && h.ends_with(suffix);
}

std::optional<ServerRef> filter_community_server(std::optional<ServerRef> server) {
  if (!server) return std::nullopt;
  // The cleaned host is the one stored on success, so a caller never sees surrounding spaces or
  // trailing dots.
  const std::string_view host = text::strip_trailing_dots(paths::trim_white_space(server->host));
  if (!text::is_plain_host(host) || !is_community_host(host)) return std::nullopt;
  server->host = std::string(host);
  return server;
}

std::optional<ServerRef> server_preset_for_pack(std::string_view id) {
  const std::string key = http::ascii_lower(paths::trim_white_space(id));
  for (const auto& p : community::kServerPresets)
    if (key == p.pack_id) return ServerRef{std::string(p.name), std::string(p.host), std::nullopt};
  return std::nullopt;
}

std::optional<ServerRef> read_instance_servers_dat(const std::filesystem::path& dir) {
  return read_servers_dat_file(dir / "servers.dat");
}

}  // namespace vexa::catalog
