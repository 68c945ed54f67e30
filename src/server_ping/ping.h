#pragma once
// The status ping of a community game server: the address is checked, the real address
// found through the SRV record of the game's service when no port is given, and the
// server list's status exchange run over TCP, all within one time limit. A ping never
// fails as such: every problem is told in the answer's "error".
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns.h"
#include "server_ping/status.h"

namespace vexa::server_ping {

inline constexpr std::uint16_t kDefaultPort = 25565;
inline constexpr std::chrono::milliseconds kPingTimeout{4000};
inline constexpr std::string_view kSrvPrefix = "_minecraft._tcp.";
inline constexpr std::string_view kBadAddressText = "Некорректный адрес сервера";

// How names become addresses. The system's resolver in the launcher; tests put their
// own in its place. Both calls may block; the ping bounds how long it waits for them.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // The first usable SRV target of `name`, or none. `limit` is the time left.
  virtual std::optional<platform::SrvTarget> srv(const std::string& name, std::chrono::milliseconds limit) const = 0;
  // The addresses of `host` for a TCP connection to `port`, or the resolver's error text.
  virtual std::expected<std::vector<platform::SocketAddress>, std::string> addresses(const std::string& host,
                                                                                     std::uint16_t port) const = 0;
};

std::shared_ptr<const Resolver> system_resolver();

struct PingOptions {
  std::shared_ptr<const Resolver> resolver = system_resolver();
  // For the whole call, the SRV look-up included.
  std::chrono::milliseconds timeout = kPingTimeout;
  // The addresses an SRV target may not lead to: this machine and its link. Tests let a
  // server on the loopback address stand in for a hosting provider's.
  std::function<bool(const platform::SocketAddress&)> is_local_address = platform::is_local_address;
};

inline constexpr std::string_view kLocalSrvTargetText = "SRV-запись сервера указывает на локальный адрес";

// "Проверка доступна только для серверов *.{domain}".
std::string foreign_host_text();
// "Таймаут ответа сервера ({ms} мс)".
std::string timeout_text(std::chrono::milliseconds timeout);

// The status of the server at `host` (surrounding white space and trailing dots are
// ignored) and `port`; without a port, the SRV record's target and port wherever the
// target lies, as the game follows it (refused when it resolves to this machine or its
// link), else the host and 25565.
ServerStatus server_ping(std::string_view host, std::optional<std::uint16_t> port, const PingOptions& options = {});

}  // namespace vexa::server_ping
