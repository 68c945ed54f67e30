#pragma once
// Small text helpers the catalogue needs beyond the path module's: host names as a
// resolver takes them, and "host:port" addresses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa::catalog::text {

// Without every trailing ".".
std::string_view strip_trailing_dots(std::string_view s);

// True when the text is 1 to 253 bytes of ASCII letters, digits, "." and "-": a host a
// resolver takes as written, without bytes that would cut it short or change it.
bool is_plain_host(std::string_view host);

struct HostPort {
  std::string_view host;
  std::optional<std::uint16_t> port;
};

// "host:port" split at the last ":" when that is not the first character and what
// follows is a port from 1 to 65535 (decimal digits, an optional leading "+");
// otherwise the whole text is the host, colon included.
HostPort split_host_port(std::string_view address);

}  // namespace vexa::catalog::text
