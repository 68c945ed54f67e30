#pragma once
// Commands through the test host as the page sends them, with the host's outside
// requests routed to the fake network.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/test_host.h"
#include "support/fake_network.h"

namespace vexa::test {

// The test host's options that send its requests to `net` and trust its authority.
inline std::vector<std::string> network_args(const FakeNetwork& net) {
  std::vector<std::string> args;
  for (const auto& route : net.overrides().connect_to) args.insert(args.end(), {"--connect-to", route});
  args.insert(args.end(), {"--ca-file", net.ca_file().string()});
  return args;
}

// The envelope of one command; the call itself must be answered with 200.
inline nlohmann::json invoke(const TestHost& host, const std::string& cmd,
                             const nlohmann::json& args = nlohmann::json::object(), const std::string& window = "") {
  auto r = host.invoke(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), window);
  EXPECT_TRUE(r);
  if (!r) return nlohmann::json();
  EXPECT_EQ(r->status, 200) << r->body;
  return nlohmann::json::parse(r->body);
}

// The host's event stream read on a thread of its own from the moment it is made:
// every event as {"event", "payload"} in the order the host sent them, and each as the
// line the host wrote.
class EventStream {
 public:
  explicit EventStream(const TestHost& host) : state_(std::make_shared<State>(host)) {
    reader_ = std::thread([state = state_] {
      state->client.Get("/__vexa/events", {{"X-Vexa-Token", state->token}}, [&](const char* data, std::size_t n) {
        std::lock_guard lock(state->mutex);
        state->buffer.append(data, n);
        for (auto end = state->buffer.find('\n'); end != std::string::npos; end = state->buffer.find('\n')) {
          state->lines.push_back(state->buffer.substr(0, end));
          state->events.push_back(nlohmann::json::parse(state->lines.back()));
          state->buffer.erase(0, end + 1);
        }
        return true;
      });
    });
    // The host sends only to streams already open: the stream is open once it carries an
    // event sent after it was made (sent again until it does, as the first may come too
    // early). The marks are cleared, so the test sees only its own events.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Other events (a log line, say) may come first and carry no pack key.
    const auto mark = [](const nlohmann::json& e) {
      return e["event"] == "pack:progress" && e["payload"].value("packKey", "") == "stream-check";
    };
    do {
      invoke(host, "__test_emit", {{"event", "pack:progress"}, {"packKey", "stream-check"}});
    } while (!wait_for(mark, std::chrono::milliseconds(200)) && std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(wait_for(mark, std::chrono::milliseconds(0))) << "the event stream did not open";
    clear();
  }
  ~EventStream() {
    state_->client.stop();
    reader_.join();
  }

  std::vector<nlohmann::json> events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  // The events as written, for what the parsed form loses (the members' order).
  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  // The events of one name, in order.
  std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events())
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }
  // Waits until an event matches; false after `wait`.
  bool wait_for(const std::function<bool(const nlohmann::json&)>& match,
                std::chrono::milliseconds wait = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      for (const auto& e : events())
        if (match(e)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
    state_->lines.clear();
  }

 private:
  struct State {
    explicit State(const TestHost& host) : client(host.client()), token(host.token()) {}
    httplib::Client client;
    std::string token;
    mutable std::mutex mutex;
    std::string buffer;
    std::vector<nlohmann::json> events;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
  std::thread reader_;
};

}  // namespace vexa::test
