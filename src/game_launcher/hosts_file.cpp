/*
 * Builds the text of the JVM's own hosts file and writes it. game_server_names picks the names the
 * game will look up for its server: the host, plus an SRV target when the default port applies.
 * name_file_entries puts the pinned entries first, then gives each of those names either its
 * pinned address or the addresses found now. jvm_hosts_file_text checks every entry with ip_text
 * and plain_host_name before rendering lines, and write_jvm_hosts_file writes the result
 * atomically. system_name_lookups supplies the real resolver; the NameLookups functions can be
 * swapped for others.
 */
#include "game_launcher/hosts_file.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "fsutil/fsutil.h"
#include "paths/paths.h"
#include "server_ping/ping.h"

namespace vexa::game {

namespace {

// The standard text form of an IP address; none for anything else.
std::optional<std::string> ip_text(const std::string& text) {
  // Sixteen bytes hold an IPv6 address; an IPv4 address fills only the first four.
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  // IPv4 is tried first, and inet_ntop gives the canonical form, so "::0001" comes back as "::1".
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, text.c_str(), bytes.data()) == 1 && inet_ntop(family, bytes.data(), out.data(), out.size()))
      return std::string(out.data());
  }
  return std::nullopt;
}

// Letters, digits, "-" and "_" in dot-separated labels of 1 to 63 characters, 253 at most
// in all; an address literal is no name.
bool plain_host_name(const std::string& name) {
  if (name.empty() || name.size() > 253 || ip_text(name)) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      // An empty label, from a leading dot or "..", rejects the name.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // label counts the current label's length, so its 64th character fails.
    if (!fits || ++label > 63) return false;
  }
  // A trailing dot leaves label at 0, so "example.com." is rejected.
  return label > 0;
}

}  // namespace

// Only the SRV look-up captures `limit`; address look-ups run with no limit of their own.
NameLookups system_name_lookups(std::chrono::milliseconds limit) {
  return NameLookups{
      .srv = [limit](const std::string& name) { return platform::srv_lookup(name, limit); },
      .addresses =
          [](const std::string& host) {
            std::vector<std::string> out;
            // The port is only passed along; only the address text of each result is kept.
            auto found = platform::resolve_tcp(host, server_ping::kDefaultPort);
            if (!found) return out;
            for (const auto& address : *found) {
              std::string text = platform::address_text(address);
              // Empty texts are dropped and repeats kept once, in the order first found.
              if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
            }
            return out;
          },
  };
}

std::vector<std::string> game_server_names(const catalog::ServerRef& server, const NameLookups& lookups) {
  std::vector<std::string> names;
  // An address literal or an unusual name yields no names at all, so the file gets no server
  // entries.
  if (!plain_host_name(server.host)) return names;
  names.push_back(server.host);
  // An explicit non-default port means the game asks for no SRV record, so only the host is
  // returned.
  if (server.port.value_or(server_ping::kDefaultPort) != server_ping::kDefaultPort) return names;
  if (auto target = lookups.srv(std::string(server_ping::kSrvPrefix) + server.host);
      target && plain_host_name(target->host) && target->host != server.host) {
    names.push_back(target->host);
  }
  return names;
}

std::vector<platform::HostAddress> name_file_entries(const std::vector<platform::HostAddress>& pinned,
                                                     const std::vector<std::string>& names,
                                                     const NameLookups& lookups) {
  // Pinned entries lead, unchanged, whatever the names are.
  std::vector<platform::HostAddress> out = pinned;
  for (const auto& name : names) {
    bool is_pinned = false;
    for (const auto& pin : pinned) {
      // Case is ignored here: name "auth.example" matching pin "Auth.Example" gets the pin's
      // address under "auth.example" too.
      if (!paths::iequals_ascii(pin.host, name)) continue;
      is_pinned = true;
      out.push_back({name, pin.address});
    }
    if (is_pinned) continue;
    // A name with no addresses adds nothing.
    for (auto& address : lookups.addresses(name)) out.push_back({name, std::move(address)});
  }
  return out;
}

std::optional<std::string> jvm_hosts_file_text(const std::vector<platform::HostAddress>& entries) {
  // add drops exact duplicate lines, so a repeated entry is written once.
  std::vector<std::string> lines = {"127.0.0.1 localhost", "::1 localhost"};
  const auto add = [&lines](std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  };
  for (const auto& entry : entries) {
    auto address = ip_text(entry.address);
    // One bad entry rejects the whole text; no partial file is produced.
    if (!address || !plain_host_name(entry.host)) return std::nullopt;
    add(*address + " " + entry.host);
    // When the host is already lower case, this line equals the previous one and add drops it.
    add(*address + " " + paths::ascii_lower(entry.host));
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

Result<void> write_jvm_hosts_file(const std::filesystem::path& file,
                                  const std::vector<platform::HostAddress>& entries) {
  auto text = jvm_hosts_file_text(entries);
  if (!text) {
    return fail(ErrorCode::launch_failed, "Не удалось запустить Minecraft",
                "Адрес сервера авторизации не подходит для файла имён Java.");
  }
  // The parent folder must exist before the atomic write.
  if (auto ok = fsutil::ensure_dir(file.parent_path()); !ok) return ok;
  return fsutil::write_file_atomic(file, *text);
}

}  // namespace vexa::game
