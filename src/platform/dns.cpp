/*
 * Looks up SRV records and TCP addresses and classifies socket addresses. srv_lookup sets up a
 * private resolver state bounded by a time limit, sends the query, and hands the raw answer to
 * first_srv_target, which parses bytes alone. resolve_tcp copies getaddrinfo results into
 * SocketAddress values. is_local_address and address_text then inspect those values by family,
 * checking the stored size before reading the family-specific structure.
 */
#include "platform/dns.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vexa::platform {

namespace {

// Big enough for any answer over UDP with EDNS; a longer one is cut and still parsed.
constexpr int kAnswerBuffer = 8192;

// Holds a per-call resolver state, so lookups change no shared resolver settings. res_nclose runs
// only when res_ninit succeeded.
struct ResolverState {
  struct __res_state state {};
  bool ready = false;

  explicit ResolverState(std::chrono::milliseconds limit) {
    ready = res_ninit(&state) == 0;
    if (!ready) return;
    // Each try waits `retrans` seconds per server; two tries within the limit at most.
    const auto seconds = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limit).count() / 2);
    state.retrans = static_cast<int>(std::min<long long>(seconds, 5));
    state.retry = 2;
  }
  ~ResolverState() {
    if (ready) res_nclose(&state);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;
};

}  // namespace

// Returns the first usable SRV record in answer order, without sorting by priority or weight. A
// record that fails to parse ends the search, while short or unusable SRV records are only
// skipped.
std::optional<SrvTarget> first_srv_target(std::span<const unsigned char> answer) {
  ns_msg message{};
  if (answer.size() > static_cast<std::size_t>(INT32_MAX) ||
      ns_initparse(answer.data(), static_cast<int>(answer.size()), &message) != 0)
    return std::nullopt;
  const int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record{};
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) return std::nullopt;
    if (ns_rr_type(record) != ns_t_srv) continue;
    // priority, weight, port (2 bytes each), then the target name.
    if (ns_rr_rdlen(record) < 7) continue;
    const unsigned char* data = ns_rr_rdata(record);
    // The port is stored big-endian in bytes 4 and 5 of the record data.
    const auto port = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
    char target[NS_MAXDNAME];
    // dn_expand follows name compression pointers relative to the whole message, which is why it
    // is given the message bounds.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0) continue;
    std::string_view host(target);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // A target of "." strips to empty and is skipped, as is port 0.
    if (port == 0 || host.empty()) continue;
    return SrvTarget{std::string(host), port};
  }
  return std::nullopt;
}

std::optional<SrvTarget> srv_lookup(std::string_view name, std::chrono::milliseconds limit) {
  const std::string query(name);
  // A NUL inside the name would silently shorten the C string given to the resolver, so such names
  // are refused.
  if (query.empty() || query.find('\0') != std::string::npos) return std::nullopt;
  ResolverState resolver(limit);
  if (!resolver.ready) return std::nullopt;
  unsigned char answer[kAnswerBuffer];
  const int size = res_nquery(&resolver.state, query.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
  if (size <= 0) return std::nullopt;
  // res_nquery can report the full length of a truncated answer, which may exceed the buffer, so
  // the span is clamped to what was stored.
  return first_srv_target(std::span(answer, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof answer)));
}

namespace {

bool is_local_ipv4(std::uint32_t host_order) {
  const std::uint32_t first = host_order >> 24;
  return first == 127 || (host_order >> 16) == 0xA9FE || host_order == 0;
}

}  // namespace

bool is_local_address(const SocketAddress& address) {
  if (address.storage.ss_family == AF_INET && address.size >= sizeof(sockaddr_in)) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    return is_local_ipv4(ntohl(v4.sin_addr.s_addr));
  }
  if (address.storage.ss_family == AF_INET6 && address.size >= sizeof(sockaddr_in6)) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    // The IPv4 address sits in the last four bytes in network order and is assembled here into
    // host order.
    if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
      const std::uint32_t v4 = (std::uint32_t{a.s6_addr[12]} << 24) | (std::uint32_t{a.s6_addr[13]} << 16) |
                               (std::uint32_t{a.s6_addr[14]} << 8) | std::uint32_t{a.s6_addr[15]};
      return is_local_ipv4(v4);
    }
    return false;
  }
  return true;  // of no family a connection could use: never to be reached
}

std::expected<std::vector<SocketAddress>, std::string> resolve_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // AI_NUMERICSERV marks the service as a port number, so the services database is not consulted.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // With EAI_SYSTEM the detail is in errno rather than in the resolver code.
    if (rc == EAI_SYSTEM) return std::unexpected(std::system_category().message(errno));
    return std::unexpected(std::string(gai_strerror(rc)));
  }
  std::vector<SocketAddress> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Entries larger than sockaddr_storage are skipped rather than copied.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.size = a->ai_addrlen;
    out.push_back(address);
  }
  freeaddrinfo(found);
  return out;
}

std::string address_text(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.storage.ss_family == AF_INET && address.size >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address.storage.ss_family == AF_INET6 && address.size >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return text;
  }
  // An unknown family, a too-small size or a failed conversion gives an empty string.
  return {};
}

}  // namespace vexa::platform
