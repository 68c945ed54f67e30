/*
 * Small host-name helpers for the server checks: stripping trailing dots, a character and length
 * test for plain host names, and a split of "host:port" that takes the port only when it is valid.
 */
#include "catalog_service/text.h"

namespace vexa::catalog::text {

std::string_view strip_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

bool is_plain_host(std::string_view host) {
  // 253 is the longest DNS name in text form.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

HostPort split_host_port(std::string_view address) {
  // The last colon is used, so "a:b:80" gives the host "a:b". A colon at position 0 leaves no
  // host, so the whole address is kept.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {address, std::nullopt};
  std::string_view digits = address.substr(colon + 1);
  // One leading '+' is accepted: "h:+25565" gives port 25565.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return {address, std::nullopt};
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {address, std::nullopt};
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so a long run of digits cannot overflow the 32-bit value.
    if (value > 65535) return {address, std::nullopt};
  }
  // Port 0, and every other rejection above, keeps the whole address as the host with no port. For
  // example, "h:0" stays "h:0", which is_plain_host then refuses.
  if (value == 0) return {address, std::nullopt};
  return {address.substr(0, colon), static_cast<std::uint16_t>(value)};
}

}  // namespace vexa::catalog::text
