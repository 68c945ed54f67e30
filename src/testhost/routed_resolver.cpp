/*
 * Parses the --connect-to routes once, at construction, and answers an address look-up by
 * resolving the first matching route's address and target port, never the name that was asked for.
 * Routes that do not parse are dropped without a message, and SRV look-ups always answer none.
 */
#include "testhost/routed_resolver.h"

#include <charconv>

#include "paths/paths.h"

namespace vexa::testhost {

namespace {

std::optional<std::uint16_t> read_port(std::string_view text) {
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Rejects empty text, trailing characters and values above 65535, which from_chars reports as
  // out of range.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

}  // namespace

RoutedResolver::RoutedResolver(const std::vector<std::string>& routes) {
  for (const auto& text : routes) {
    // HOST:PORT:ADDR:PORT; the address may be a bracketed IPv6 literal.
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    const auto last = text.rfind(':');
    // Fewer than three colons leaves no ADDR:PORT after the second one; for "h:80:addr", last
    // equals second and the route is skipped.
    if (second == std::string::npos || last <= second) continue;
    Route route;
    route.host = paths::ascii_lower(std::string_view(text).substr(0, first));
    const auto port_text = std::string_view(text).substr(first + 1, second - first - 1);
    if (!port_text.empty()) {
      route.port = read_port(port_text);
      if (!route.port) continue;
    }
    // Example: "h::[::1]:9000" gives first 1, second 2 and last 8, an empty PORT that matches any
    // port, and the address "[::1]", stripped to "::1"; rfind keeps the colons inside the address.
    route.address = text.substr(second + 1, last - second - 1);
    if (route.address.size() > 1 && route.address.front() == '[' && route.address.back() == ']')
      route.address = route.address.substr(1, route.address.size() - 2);
    auto target = read_port(std::string_view(text).substr(last + 1));
    if (!target || route.address.empty()) continue;
    route.target_port = *target;
    routes_.push_back(std::move(route));
  }
}

std::optional<platform::SrvTarget> RoutedResolver::srv(const std::string&, std::chrono::milliseconds) const {
  return std::nullopt;
}

std::expected<std::vector<platform::SocketAddress>, std::string> RoutedResolver::addresses(const std::string& host,
                                                                                           std::uint16_t port) const {
  const std::string name = paths::ascii_lower(host);
  for (const auto& route : routes_) {
    // Routes are tried in the order given and the first match wins; host names are compared in
    // lower case.
    if (!route.host.empty() && route.host != name) continue;
    if (route.port && *route.port != port) continue;
    return platform::resolve_tcp(route.address, route.target_port);
  }
  return std::unexpected("нет маршрута к " + host + " в тестовом хосте");
}

}  // namespace vexa::testhost
