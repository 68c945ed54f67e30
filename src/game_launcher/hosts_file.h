#pragma once
// The game's own name file: where a name must lead to a fixed address (the
// authentication server behind its fallback address), the JVM is started with
// "-Djdk.net.hosts.file=" and finds names there alone, no longer through the system.
// So the file also carries every other name the game is known to need, as the system
// resolves them at launch: the pack's game server (and its SRV target) and the loopback
// names.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog_service/pack_info.h"
#include "error/user_error.h"
#include "platform/dns.h"

namespace vexa::game {

// How the names are looked up: the target of an SRV record ("_minecraft._tcp.host"),
// and the addresses of a host (empty when it has none).
struct NameLookups {
  std::function<std::optional<platform::SrvTarget>(const std::string& name)> srv;
  std::function<std::vector<std::string>(const std::string& host)> addresses;
};

// The system's resolver: the SRV look-up within `limit`, a host's addresses within the
// resolver's own time-outs.
NameLookups system_name_lookups(std::chrono::milliseconds limit);

// The names the game looks up to join `server`: its host, and when the game asks for an
// SRV record (no port, or 25565) the record's target. Address literals need no name.
std::vector<std::string> game_server_names(const catalog::ServerRef& server, const NameLookups& lookups);

// The file's entries: the pinned ones, then each of `names` with every address it has
// now (a name without one is left out). A name the route pins, letter case aside, is not
// looked up: a second address would be the very answer the pin avoids. It keeps the
// pinned address alone, under its own spelling too.
std::vector<platform::HostAddress> name_file_entries(const std::vector<platform::HostAddress>& pinned,
                                                     const std::vector<std::string>& names, const NameLookups& lookups);

// The file's text: "address name" a line, the loopback names first. Java finds a name
// there only as it is spelt, so each name is written as the game was handed it and
// again in lower case where that differs. None when a name is not a plain host name or
// an address is not an IP address, so that nothing in the file can say more than one
// name and address.
std::optional<std::string> jvm_hosts_file_text(const std::vector<platform::HostAddress>& entries);

// Writes the file whole in place of any earlier one.
Result<void> write_jvm_hosts_file(const std::filesystem::path& file, const std::vector<platform::HostAddress>& entries);

}  // namespace vexa::game
