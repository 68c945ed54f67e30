// The status ping against a status server of our own on a loopback port. The resolver is
// replaced: community host names lead to that server, and the names asked for are kept.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "community/community.h"
#include "server_ping/ping.h"
#include "server_ping/protocol.h"
#include "support/fake_status_server.h"

namespace vexa::server_ping {
namespace {

using namespace std::chrono_literals;
using test::FakeStatusServer;

// For example, community("play") gives "play." followed by the community domain.
std::string community(std::string_view name) { return fmt::format("{}.{}", name, community::kDomain); }

// Every host connects to one port of 127.0.0.1, whatever port the ping asks for.
class FakeResolver final : public Resolver {
 public:
  // real_port_ is the loopback port of the fake status server, where every unlisted host is sent.
  explicit FakeResolver(std::uint16_t real_port) : real_port_(real_port) {}

  std::optional<platform::SrvTarget> srv(const std::string& name, std::chrono::milliseconds) const override {
    // Noted before the delay, so the lookup shows in calls() even when the ping gives up waiting
    // for it.
    note("srv " + name);
    // Sleeps the full delay whatever timeout is passed, so only the ping's own limit can cut the
    // wait short.
    if (srv_delay.count() > 0) std::this_thread::sleep_for(srv_delay);
    auto it = srv_records.find(name);
    if (it == srv_records.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::vector<platform::SocketAddress>, std::string> addresses(const std::string& host,
                                                                             std::uint16_t port) const override {
    // Notes the host and port the ping asked for, although the connection goes to real_port_.
    note(fmt::format("connect {}:{}", host, port));
    if (auto it = failures.find(host); it != failures.end()) {
      // An empty text in failures means a lookup that succeeds with no addresses; any other text
      // is returned as the error.
      if (it->second.empty()) return std::vector<platform::SocketAddress>{};
      return std::unexpected(it->second);
    }
    // A literal keeps the port asked for, so an SRV target's port is the one used.
    if (auto it = literals.find(host); it != literals.end()) return platform::resolve_tcp(it->second, port);
    return platform::resolve_tcp("127.0.0.1", real_port_);
  }
  std::vector<std::string> calls() const {
    // Copied under the same lock note takes, since notes may be written from a thread other than
    // the test's.
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // These public maps and the delay are set by each test before it pings and are not guarded by
  // mutex_.
  std::map<std::string, platform::SrvTarget> srv_records;
  std::map<std::string, std::string> failures;  // host → error text ("" for no address)
  std::map<std::string, std::string> literals;  // host → the address it resolves to
  std::chrono::milliseconds srv_delay{0};

 private:
  // const because the Resolver overrides are const; that is why mutex_ and calls_ are mutable.
  void note(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::uint16_t real_port_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// Carries formatting codes and Cyrillic text; the expected motd drops the codes and keeps the
// text.
const std::string kStatusJson =
    R"({"version":{"name":"§6Paper 1.20.1","protocol":763},"players":{"max":100,"online":7,"sample":[]},)"
    R"("description":"§aVexa§r\n§7Добро пожаловать"})";

class Ping : public ::testing::Test {
 protected:
  // The status server on the loopback address stands in for every host, a hosting
  // provider's included.
  ServerStatus ping(std::string_view host, std::optional<std::uint16_t> port, std::chrono::milliseconds timeout = 3s) {
    // This third option answers false for every address; the refusal test passes no third option
    // and its loopback SRV targets are refused.
    return server_ping(host, port,
                       PingOptions{resolver, timeout, [](const platform::SocketAddress&) { return false; }});
  }
  // Queues the next reply: the pieces are sent with the given pause, and the connection is closed
  // afterwards only if close is set.
  void answer(std::vector<std::string> pieces, bool close = true, std::chrono::milliseconds pause = 0ms) {
    server.reply({std::move(pieces), pause, close});
  }

  // Declared before resolver so that server.port() is valid when resolver is initialised.
  FakeStatusServer server;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>(server.port());
};

TEST_F(Ping, OnlineWithCountsVersionDescriptionAndLatency) {
  struct Case {
    std::string description;
    std::string motd;
  };
  // A plain string whose doubled space becomes one, and a component whose extra parts are appended
  // with their codes dropped and a translate key kept as it is.
  const std::vector<Case> cases = {
      {R"("§aVexa§r\n§7Добро  пожаловать")", "Vexa Добро пожаловать"},
      {R"({"text":"Vexa ","color":"gold","extra":[{"text":"§lкрафт"},{"translate":"menu.online"}]})",
       "Vexa крафтmenu.online"},
  };
  const std::string host = community("play");
  for (const auto& c : cases) {
    answer({FakeStatusServer::status_packet(
        R"({"version":{"name":"§6Paper 1.20.1"},"players":{"max":100,"online":7},"description":)" + c.description +
        "}")});
    auto status = ping(host, 25570);
    EXPECT_TRUE(status.online) << status.error.value_or("");
    EXPECT_EQ(status.players_online, 7u);
    EXPECT_EQ(status.players_max, 100u);
    EXPECT_EQ(status.version, "Paper 1.20.1");
    EXPECT_EQ(status.motd, c.motd);
    ASSERT_TRUE(status.latency_ms);
    EXPECT_LT(*status.latency_ms, 3000u);
    EXPECT_EQ(status.error, std::nullopt);
  }
  // Every handshake carried the host as typed and the port given.
  for (const auto& request : server.requests()) EXPECT_EQ(request, FakeStatusServer::expected_request(host, 25570));
  // With a port given, no SRV lookup is made: one connect per ping, two pings in all.
  EXPECT_EQ(resolver->calls(), (std::vector<std::string>{"connect " + host + ":25570", "connect " + host + ":25570"}));
}

TEST_F(Ping, AnswerSplitAcrossSegmentsIsAssembled) {
  // The 9000 blanks stretch the packet over several 3000-byte pieces.
  const std::string packet = FakeStatusServer::status_packet(kStatusJson + std::string(9000, ' '));
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < packet.size(); at += 3000) pieces.push_back(packet.substr(at, 3000));
  // Sends the first byte on its own and removes it from the next piece, so the pieces run 1, 2999,
  // 3000 and so on, and their joined bytes equal the packet.
  pieces.insert(pieces.begin(), {packet.substr(0, 1)});
  pieces[1].erase(0, 1);
  answer(pieces, true, 20ms);
  auto status = ping(community("play"), 25565);
  EXPECT_TRUE(status.online) << status.error.value_or("");
  EXPECT_EQ(status.motd, "Vexa Добро пожаловать");
}

TEST_F(Ping, AddressFromThePortTheSrvRecordOrTheDefault) {
  const std::string host = community("mc");
  const std::string srv_name = "_minecraft._tcp." + host;
  struct Case {
    std::string name;
    std::string typed;
    std::optional<std::uint16_t> port;
    std::optional<platform::SrvTarget> record;
    std::vector<std::string> calls;
    std::uint16_t handshake_port;
  };
  // An SRV lookup happens only when no port is given; a target whose name is no plain host, such
  // as one with an underscore, is ignored and the default port 25565 on the typed host is used.
  const std::vector<Case> cases = {
      {"no port, no record",
       host,
       std::nullopt,
       std::nullopt,
       {"srv " + srv_name, "connect " + host + ":25565"},
       25565},
      {"record",
       host,
       std::nullopt,
       platform::SrvTarget{community("node1"), 25590},
       {"srv " + srv_name, "connect " + community("node1") + ":25590"},
       25590},
      // A community server hosted at a provider: followed, as the game follows it.
      {"record outside the community",
       host,
       std::nullopt,
       platform::SrvTarget{"mc.hosting.example.org", 25590},
       {"srv " + srv_name, "connect mc.hosting.example.org:25590"},
       25590},
      {"record naming an address",
       host,
       std::nullopt,
       platform::SrvTarget{"203.0.113.7", 25590},
       {"srv " + srv_name, "connect 203.0.113.7:25590"},
       25590},
      {"record naming no plain host",
       host,
       std::nullopt,
       platform::SrvTarget{"mc_1.hosting.example.org", 25590},
       {"srv " + srv_name, "connect " + host + ":25565"},
       25565},
      {"port given",
       host,
       25565,
       platform::SrvTarget{community("node1"), 25590},
       {"connect " + host + ":25565"},
       25565},
  };
  for (const auto& c : cases) {
    // A fresh resolver for each case, so its call log starts empty and no record leaks into the
    // next case.
    auto r = std::make_shared<FakeResolver>(server.port());
    if (c.record) r->srv_records[srv_name] = *c.record;
    resolver = r;
    answer({FakeStatusServer::status_packet(kStatusJson)});
    auto status = ping(c.typed, c.port);
    EXPECT_TRUE(status.online) << c.name << ": " << status.error.value_or("");
    EXPECT_EQ(r->calls(), c.calls) << c.name;
    // The handshake names the host as typed and the port connected to.
    EXPECT_EQ(server.requests().back(), FakeStatusServer::expected_request(host, c.handshake_port)) << c.name;
  }

  // Blanks and trailing dots go; the letters keep their case.
  resolver = std::make_shared<FakeResolver>(server.port());
  const std::string mixed = "Play." + std::string(community::kDomain);
  // Leading blanks and a tab, trailing dots and a trailing space are stripped, while the capital P
  // survives into the handshake.
  EXPECT_TRUE(ping(" \t" + mixed + ".. ", 25570).online);
  EXPECT_EQ(server.requests().back(), FakeStatusServer::expected_request(mixed, 25570));
}

// The community's DNS may point the game anywhere, but the launcher never pings a
// service of this machine or its link for it: such a target is refused unconnected.
TEST_F(Ping, SrvTargetsLeadingIntoThisMachineOrItsLinkAreRefused) {
  const std::string host = community("mc");
  const std::string srv_name = "_minecraft._tcp." + host;
  // Each target name is mapped through literals to a loopback, link-local, wildcard or IPv4-mapped
  // loopback address; the last case is an address given as the target itself.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"loop.hosting.example.org", "127.0.0.1"},
      {"loop2.hosting.example.org", "127.8.9.10"},
      {"meta.hosting.example.org", "169.254.169.254"},
      {"six.hosting.example.org", "::1"},
      {"link.hosting.example.org", "fe80::1"},
      {"any.hosting.example.org", "0.0.0.0"},
      {"mapped.hosting.example.org", "::ffff:127.0.0.1"},
      {"127.0.0.1", "127.0.0.1"},
  };
  answer({FakeStatusServer::status_packet(kStatusJson)});
  for (const auto& [target, address] : targets) {
    auto r = std::make_shared<FakeResolver>(server.port());
    // The target uses the fake server's real port, so an empty request list afterwards proves that
    // no connection was made.
    r->srv_records[srv_name] = platform::SrvTarget{target, server.port()};
    r->literals[target] = address;
    // No address predicate is passed here, so these options fall back to their default, which
    // gives the refusal.
    EXPECT_EQ(server_ping(host, std::nullopt, PingOptions{r, 3s}),
              ServerStatus::failure(std::string(kLocalSrvTargetText)))
        << target;
  }
  EXPECT_TRUE(server.requests().empty()) << "nothing reached the server on this machine";
  // The host as typed is the community's own: its address is not second-guessed.
  auto typed = std::make_shared<FakeResolver>(server.port());
  EXPECT_TRUE(server_ping(host, std::nullopt, PingOptions{typed, 3s}).online);
}

TEST_F(Ping, MalformedAnswersGiveAnErrorNeverAHang) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    bool close;
    std::string error;  // the whole text, or its start when it ends with ": "
  };
  // 600000 lies beyond the cap, both as a packet length and as a text length.
  const std::string frame_len_600k = FakeStatusServer::varint(600'000);
  // 200000 levels of brackets, far beyond the reader's nesting limit.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  // A VarInt may take at most five bytes, so six continuation-style bytes are rejected. varint(-1)
  // encodes a huge length, followed by 600000 bytes that never complete it. Cases with close false
  // stay open, so they must fail from the bytes alone.
  const std::vector<Case> cases = {
      {"VarInt of six bytes", {std::string("\x80\x80\x80\x80\x80\x01", 6)}, false, std::string(kBadVarIntText)},
      {"packet length beyond the cap", {frame_len_600k + "abc"}, false, std::string(kTooLargeText)},
      {"text length beyond the cap",
       {FakeStatusServer::frame(FakeStatusServer::varint(0) + FakeStatusServer::varint(600'000) + "{}")},
       false,
       std::string(kTooLargeText)},
      {"endless answer",
       {FakeStatusServer::varint(-1), std::string(300'000, 'x'), std::string(300'000, 'x')},
       false,
       std::string(kTooLargeText)},
      {"wrong packet id",
       {FakeStatusServer::frame(FakeStatusServer::varint(1) + "\x02{}")},
       true,
       "Неожиданный код пакета: 1"},
      {"negative packet id",
       {FakeStatusServer::frame(FakeStatusServer::varint(-5) + "\x02{}")},
       true,
       "Неожиданный код пакета: -5"},
      {"truncated stream",
       {FakeStatusServer::status_packet(kStatusJson).substr(0, 40)},
       true,
       "Сервер закрыл соединение до отправки ответа"},
      {"nothing at all", {}, true, "Сервер закрыл соединение до отправки ответа"},
      {"invalid JSON", {FakeStatusServer::status_packet(R"({"players":)")}, true, "Некорректный ответ сервера: "},
      {"invalid UTF-8", {FakeStatusServer::status_packet("\"\xff\xfe\"")}, true, "Некорректный JSON от сервера: "},
      {"nested beyond the reader's limit",
       {FakeStatusServer::status_packet(deep)},
       true,
       "Некорректный ответ сервера: строка 1, столбец 513: вложенность глубже 512 уровней"},
  };
  for (const auto& c : cases) {
    answer(c.pieces, c.close);
    const auto started = std::chrono::steady_clock::now();
    auto status = ping(community("play"), 25565);
    // Under 2 s, against the 3 s timeout, so no case ended by waiting for the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
    // Comparing with a failure built from its own error checks that every field besides the error
    // matches a plain failure.
    EXPECT_EQ(status, ServerStatus::failure(status.error.value_or(""))) << c.name;
    const std::string error = status.error.value_or("");
    if (c.error.ends_with(": ")) EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    else EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST_F(Ping, SilentServerIsOfflineWhenTheLimitRunsOut) {
  // No bytes are sent and the connection is kept open, so only the timeout can end the ping.
  answer({}, false);
  const auto started = std::chrono::steady_clock::now();
  // No timeout is given, so the default is used; the message names 4000 ms and the time taken must
  // fall between 3.9 s and 5.5 s.
  auto status = server_ping(community("play"), 25565, PingOptions{resolver});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, ServerStatus::failure("Таймаут ответа сервера (4000 мс)"));
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 5500ms);
}

TEST_F(Ping, SlowSrvLookupCountsInsideTheLimit) {
  // The 1500 ms lookup outlasts the 300 ms limit; returning in under 1200 ms shows the ping stops
  // waiting for it, and no connect follows.
  resolver->srv_delay = 1500ms;
  const auto started = std::chrono::steady_clock::now();
  auto status = ping(community("play"), std::nullopt, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
  EXPECT_EQ(status, ServerStatus::failure("Таймаут ответа сервера (300 мс)"));
  EXPECT_EQ(resolver->calls(), std::vector<std::string>{"srv _minecraft._tcp." + community("play")});
}

TEST_F(Ping, UnreachableServersGiveTheSystemsText) {
  // A port nobody listens on: bound, then closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 on bind lets the system choose a free port, which getsockname then reads back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), size), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  ::close(probe);
  // The socket never listened and is now closed, so connecting to that port is refused.
  resolver = std::make_shared<FakeResolver>(ntohs(addr.sin_port));
  resolver->failures[community("gone")] = "Name or service not known";
  resolver->failures[community("empty")] = "";

  EXPECT_EQ(ping(community("play"), 25565), ServerStatus::failure("Connection refused"));
  EXPECT_EQ(ping(community("gone"), 25565), ServerStatus::failure("Name or service not known"));
  // An empty address list gives the ping's own text instead of a resolver error.
  EXPECT_EQ(ping(community("empty"), 25565), ServerStatus::failure("could not resolve to any address"));
}

TEST_F(Ping, RefusedHostsAreNeverLookedUp) {
  const std::string domain(community::kDomain);
  struct Case {
    std::string host;
    std::string error;
  };
  // The empty name and the underscore are malformed; a foreign domain, the bare community domain
  // and an IP address lie outside the community.
  const std::vector<Case> cases = {
      {"", std::string(kBadAddressText)},      {"a_b." + domain, std::string(kBadAddressText)},
      {"mc.example.org", foreign_host_text()}, {domain, foreign_host_text()},
      {"127.0.0.1", foreign_host_text()},
  };
  for (const auto& c : cases) EXPECT_EQ(ping(c.host, std::nullopt), ServerStatus::failure(c.error)) << c.host;
  // Both refusal kinds happen before any lookup or connection.
  EXPECT_TRUE(resolver->calls().empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(foreign_host_text(), "Проверка доступна только для серверов *." + domain);
}

}  // namespace
}  // namespace vexa::server_ping
