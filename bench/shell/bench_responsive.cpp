// Quick commands while slow ones wait on the network: the latency of `app_info` through
// the test host's bridge, alone (the reference) and with a hundred `server_ping` calls
// in flight to a server that takes each connection and never answers (each ping waits
// out its four seconds). Both in interleaved rounds; a round's figure is the median of
// a few `app_info` calls, in milliseconds. Ratio: in flight ÷ alone (1 means the pings
// hold nothing back). "--baseline DIR" adds the test host of an older build (built by
// scripts/bench-baseline.sh) as the side "baseline", under the same pings.
//
//   bench_responsive [--runs N] [--pings N] [--calls N] [--baseline DIR]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "community/community.h"
#include "compare.h"
#include "process.h"
#include "support/fake_status_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_responsive: %s\n", what.c_str());
  std::exit(1);
}

// A test host started with its own data folder, its outside requests sent to a closed
// port, and the silent server reachable under a community host name.
class Host {
 public:
  Host(const fs::path& program, const std::string& route) {
    char pattern[] = "/tmp/vexa-bench-responsive-XXXXXX";
    if (!::mkdtemp(pattern)) die("no temporary folder");
    data_ = pattern;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) die("no pipe");
    std::vector<std::string> args = {program.string(), "--connect-to", route, "--connect-to", "::127.0.0.1:9"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env_strings.emplace_back(*e);
    env_strings.push_back("XDG_DATA_HOME=" + data_.string());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
      die("cannot start " + program.string());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    ::close(out[0]);
    std::istringstream words(line);
    std::string tag, url;
    words >> tag >> url >> token_;
    if (tag != "VEXA_TESTHOST") die(program.string() + " did not start: " + line);
    const auto colon = url.rfind(':');
    port_ = std::stoi(url.substr(colon + 1));
  }
  ~Host() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // The command's answer body, or empty when the call itself failed.
  std::string invoke(const std::string& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60s);
    auto r = client.Post("/__vexa/invoke", {{"X-Vexa-Token", token_}}, body, "application/json");
    return r && r->status == 200 ? r->body : std::string();
  }

 private:
  pid_t pid_ = -1;
  fs::path data_;
  std::string token_;
  int port_ = 0;
};

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median latency of `calls` app_info calls, in milliseconds.
double app_info_latency(const Host& host, int calls) {
  std::vector<double> took;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    if (host.invoke(R"({"cmd":"app_info"})").find(R"("ok":true)") == std::string::npos) die("app_info failed");
    took.push_back(milliseconds_since(start));
  }
  std::sort(took.begin(), took.end());
  return took[took.size() / 2];
}

// app_info while `pings` pings to the silent server are in flight: they are all started,
// then app_info is timed once every ping has reached the server or two seconds have
// passed (a host whose pings wait for one another never gets them all there).
double latency_under_pings(const Host& host, const vexa::test::FakeStatusServer& silent, const std::string& server,
                           int pings, int calls) {
  const std::size_t before = silent.requests().size();
  std::vector<std::thread> running;
  const std::string body = R"({"cmd":"server_ping","args":{"host":")" + server + R"(","port":25565}})";
  for (int i = 0; i < pings; ++i) running.emplace_back([&] { (void)host.invoke(body); });
  const auto until = Clock::now() + 2s;
  while (silent.requests().size() < before + static_cast<std::size_t>(pings) && Clock::now() < until)
    std::this_thread::sleep_for(5ms);
  const double took = app_info_latency(host, calls);
  for (auto& t : running) t.join();
  return took;
}

int int_arg(int argc, char** argv, const std::string& name, int fallback) {
  const auto text = vexa::bench::string_arg(argc, argv, name);
  return text.empty() ? fallback : std::stoi(text);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const int runs = int_arg(argc, argv, "runs", 5);
  const int pings = int_arg(argc, argv, "pings", 100);
  const int calls = int_arg(argc, argv, "calls", 5);
  const std::string baseline = vexa::bench::string_arg(argc, argv, "baseline");
  const fs::path ours = vexa::bench::own_folder() / "../../src/testhost/vexa-testhost";

  vexa::test::FakeStatusServer silent;
  silent.reply({{}, 0ms, false});
  const std::string server = "silent." + std::string(vexa::community::kDomain);
  const std::string route = server + ":25565:127.0.0.1:" + std::to_string(silent.port());
  Host host(ours, route);
  std::unique_ptr<Host> old;
  if (!baseline.empty()) old = std::make_unique<Host>(fs::path(baseline) / "src/testhost/vexa-testhost", route);

  std::vector<vexa::bench::Side> sides = {
      {"alone", [&] { return app_info_latency(host, calls); }},
      {"pings", [&] { return latency_under_pings(host, silent, server, pings, calls); }},
  };
  if (old) sides.push_back({"baseline", [&] { return latency_under_pings(*old, silent, server, pings, calls); }});
  vexa::bench::print_load_average();
  const auto values = vexa::bench::interleave(sides, runs);
  vexa::bench::print_comparison("app_info_latency", sides, values, "ms", false);
  return 0;
}
