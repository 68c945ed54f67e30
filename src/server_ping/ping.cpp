#include "server_ping/ping.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "catalog_service/pack_server.h"
#include "catalog_service/text.h"
#include "community/community.h"
#include "paths/paths.h"
#include "platform/tcp.h"
#include "platform/thread.h"
#include "server_ping/protocol.h"

namespace vexa::server_ping {

namespace {

using Clock = std::chrono::steady_clock;
using platform::Deadline;

constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kClosedText = "Сервер закрыл соединение до отправки ответа";
// What the system's own resolver says of a name with no address.
constexpr std::string_view kNoAddressText = "could not resolve to any address";

class SystemResolver final : public Resolver {
 public:
  std::optional<platform::SrvTarget> srv(const std::string& name, std::chrono::milliseconds limit) const override {
    return platform::srv_lookup(name, limit);
  }
  std::expected<std::vector<platform::SocketAddress>, std::string> addresses(const std::string& host,
                                                                             std::uint16_t port) const override {
    return platform::resolve_tcp(host, port);
  }
};

// Runs a blocking call on a thread of its own and waits for it until the deadline; none
// when the deadline passed first. A late call finishes in the background and its result
// is dropped; everything it uses is its own. A call that throws gives `failed`.
template <class T>
std::optional<T> run_until(Deadline deadline, std::function<T()> work, T failed) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
  };
  auto guarded = [work = std::move(work), failed = std::move(failed)]() -> T {
    try {
      return work();
    } catch (...) {
      return failed;
    }
  };
  auto slot = std::make_shared<Slot>();
  auto thread = platform::start_thread([slot, guarded] {
    T value = guarded();
    std::lock_guard lock(slot->mutex);
    slot->value = std::move(value);
    slot->done.notify_all();
  });
  if (!thread) return guarded();  // no thread to be had: wait for the call itself
  thread->detach();
  std::unique_lock lock(slot->mutex);
  slot->done.wait_until(lock, deadline, [&] { return slot->value.has_value(); });
  return std::move(slot->value);
}

std::chrono::milliseconds time_left(Deadline deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

struct Target {
  std::string host;
  std::uint16_t port = kDefaultPort;
  bool from_srv = false;  // named by DNS rather than typed: it may lie outside the community
};

// The exchange itself, from name resolution to the parsed answer.
ServerStatus exchange(const std::string& typed_host, const Target& target, Deadline deadline,
                      const PingOptions& options) {
  const auto timed_out = [&] { return ServerStatus::failure(timeout_text(options.timeout)); };
  const auto failure = [&](const platform::NetFailure& f) {
    return f.timed_out ? timed_out() : ServerStatus::failure(f.text);
  };

  const auto start = Clock::now();
  auto resolver = options.resolver;
  using Addresses = std::expected<std::vector<platform::SocketAddress>, std::string>;
  auto addresses = run_until<Addresses>(
      deadline, [resolver, target] { return resolver->addresses(target.host, target.port); },
      Addresses(std::unexpected(std::string(kNoAddressText))));
  if (!addresses) return timed_out();
  if (!*addresses) return ServerStatus::failure(addresses->error());
  // The community's DNS may send the game to a provider, never the launcher to a
  // service of this machine or its link.
  if (target.from_srv && std::ranges::any_of(**addresses, options.is_local_address))
    return ServerStatus::failure(std::string(kLocalSrvTargetText));
  auto stream = platform::TcpStream::connect(**addresses, deadline);
  if (!stream) return failure(stream.error());
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  if (auto sent = stream->write_all(status_request(typed_host, target.port), deadline); !sent)
    return failure(sent.error());

  std::string buffer;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    auto got = stream->read_some(chunk, deadline);
    if (!got) return failure(got.error());
    if (*got == 0) return ServerStatus::failure(std::string(kClosedText));
    if (buffer.size() + *got > kMaxAnswerBytes) return ServerStatus::failure(std::string(kTooLargeText));
    buffer.append(chunk.data(), *got);
    auto answer = take_status_answer(buffer);
    switch (answer.state) {
      case TakenAnswer::State::incomplete:
        continue;
      case TakenAnswer::State::failed:
        return ServerStatus::failure(std::move(answer.error));
      case TakenAnswer::State::done:
        return status_from_document(answer.document, static_cast<std::uint64_t>(latency.count()));
    }
  }
}

// A target from DNS must at least be a plain host name or address.
bool acceptable_srv_target(const platform::SrvTarget& target) { return catalog::text::is_plain_host(target.host); }

}  // namespace

std::shared_ptr<const Resolver> system_resolver() {
  static const auto resolver = std::make_shared<const SystemResolver>();
  return resolver;
}

std::string foreign_host_text() {
  return fmt::format("Проверка доступна только для серверов *.{}", community::kDomain);
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  return fmt::format("Таймаут ответа сервера ({} мс)", timeout.count());
}

ServerStatus server_ping(std::string_view raw_host, std::optional<std::uint16_t> port, const PingOptions& options) {
  const std::string host(catalog::text::strip_trailing_dots(paths::trim_white_space(raw_host)));
  if (!catalog::text::is_plain_host(host)) return ServerStatus::failure(std::string(kBadAddressText));
  if (!catalog::is_community_host(host)) return ServerStatus::failure(foreign_host_text());

  // The limit covers the whole call: a slow SRV answer leaves less time for the rest.
  const Deadline deadline = Clock::now() + options.timeout;
  Target target{host, port.value_or(kDefaultPort)};
  if (!port) {
    auto resolver = options.resolver;
    const std::string name = fmt::format("{}{}", kSrvPrefix, host);
    // A look-up that fails counts as no record.
    auto srv = run_until<std::optional<platform::SrvTarget>>(
        deadline, [resolver, name, deadline] { return resolver->srv(name, time_left(deadline)); }, std::nullopt);
    if (!srv) return ServerStatus::failure(timeout_text(options.timeout));
    if (*srv && acceptable_srv_target(**srv)) target = Target{(*srv)->host, (*srv)->port, true};
  }
  return exchange(host, target, deadline, options);
}

}  // namespace vexa::server_ping
