#pragma once
// Name look-ups of the system's resolver that the rest of the launcher needs: the SRV
// record of a service, and a host's addresses for a TCP connection. Both block.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

struct SrvTarget {
  std::string host;  // without trailing dots
  std::uint16_t port = 0;

  bool operator==(const SrvTarget&) const = default;
};

// The SRV records of `name` ("_service._proto.host"): the first record, in the order the
// answer gives them, with a port other than 0 and a target; none when the query fails or
// no record qualifies. Priority and weight are not considered. `limit` bounds the
// resolver's own waiting and retries.
std::optional<SrvTarget> srv_lookup(std::string_view name, std::chrono::milliseconds limit);

// The same choice made from a raw DNS answer message.
std::optional<SrvTarget> first_srv_target(std::span<const unsigned char> answer);

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
};

// An address that leads back into this machine or stays on the local link: loopback
// (127.0.0.0/8, ::1), link-local (169.254.0.0/16, fe80::/10), the unspecified address
// (which connects to this machine), and IPv4 ones written in IPv6 form.
bool is_local_address(const SocketAddress& address);

// The addresses of `host` for a TCP connection to `port`, in the resolver's order; an
// address literal is taken as it is. A failure carries the resolver's own text.
std::expected<std::vector<SocketAddress>, std::string> resolve_tcp(const std::string& host, std::uint16_t port);

// The IP address alone in its standard text form ("192.0.2.7", "2001:db8::1"); empty for
// anything but an IPv4 or IPv6 address.
std::string address_text(const SocketAddress& address);

// A host name and one address the name stands for.
struct HostAddress {
  std::string host;
  std::string address;
  bool operator==(const HostAddress&) const = default;
};

}  // namespace vexa::platform
