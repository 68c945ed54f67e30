#pragma once
// Name look-ups of the test host: a status ping reaches a host by the same
// "HOST:PORT:ADDR:PORT" routes (an empty HOST or PORT matching any) that its HTTP
// client follows, the first matching route winning. A name without a route is not
// looked up at all, and there are no SRV records.
#include <string>
#include <vector>

#include "server_ping/ping.h"

namespace vexa::testhost {

class RoutedResolver : public server_ping::Resolver {
 public:
  explicit RoutedResolver(const std::vector<std::string>& routes);

  std::optional<platform::SrvTarget> srv(const std::string& name, std::chrono::milliseconds limit) const override;
  std::expected<std::vector<platform::SocketAddress>, std::string> addresses(const std::string& host,
                                                                             std::uint16_t port) const override;

 private:
  struct Route {
    std::string host;                   // lower case; empty: any
    std::optional<std::uint16_t> port;  // none: any
    std::string address;
    std::uint16_t target_port = 0;
  };
  std::vector<Route> routes_;
};

}  // namespace vexa::testhost
