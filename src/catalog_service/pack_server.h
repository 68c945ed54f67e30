#pragma once
// Which game server a pack gets. Only servers of the community are accepted: a server
// whose host does not lie under the community's domain is dropped wherever it comes
// from.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_service/pack_info.h"
#include "error/cancel.h"

namespace vexa::http {
class HttpClient;
}

namespace vexa::catalog {

// True when the host, trimmed, without trailing dots and with ASCII letters lower-cased,
// ends with "." followed by the community's domain (community::kDomain) and is longer
// than that suffix: hosts must lie strictly below the domain. The page applies the same
// rule.
bool is_community_host(std::string_view host);

// The server with its host cleaned (trimmed, trailing dots removed, case kept) when that
// host is a plain host name (ASCII letters, digits, "." and "-", at most 253 bytes) under
// the community's domain; else none.
std::optional<ServerRef> filter_community_server(std::optional<ServerRef> server);

// The built-in server of a few known packs (community::kServerPresets; id compared
// trimmed and in lower case).
std::optional<ServerRef> server_preset_for_pack(std::string_view id);

// The first community server of "servers.dat" in the folder; none when the file is
// missing, unreadable, larger than 8 MiB or holds none.
std::optional<ServerRef> read_instance_servers_dat(const std::filesystem::path& dir);

// The cache file of a repository's "servers.dat" address, in the data folder.
std::filesystem::path servers_cache_file(const std::filesystem::path& data_dir, std::string_view url);

// The pack's server, from the first source that has one: the instance's "servers.dat",
// the repository's "servers.dat" (its last good copy when the repository cannot be
// reached), the description's server, the preset for the pack id. Never fails.
std::optional<ServerRef> resolve_pack_server(const http::HttpClient& client, const std::filesystem::path& data_dir,
                                             const PackSourceRef& source, const std::filesystem::path& instance_dir,
                                             const PackInfoJson& description, const CancelToken& cancel);

}  // namespace vexa::catalog
