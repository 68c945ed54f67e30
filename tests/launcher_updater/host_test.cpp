// The self-update through the real test host, end to end: the release API and its
// files on the fake network under GitHub's real host names, the commands over the
// bridge, "launcherUpdate:state" on the event stream, and at the end the host's own
// exit, after which the update script replaces a stand-in executable (in a folder with
// blanks and quotes in its name) and starts it again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher_updater/release_fixture.h"
#include "shell/host_calls.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher_updater::testing::asset_url;
using launcher_updater::testing::kApiUrl;
using launcher_updater::testing::release_json;
using launcher_updater::testing::ReleaseFile;
using nlohmann::json;
using test::Answer;
using test::FakeNetwork;
using test::TestHost;

const std::string kPortable = "VexaLauncher-Portable-x86_64.AppImage";
const std::string kNewLauncher = "#!/bin/sh\nprintf '%s' \"$0\" > \"$0.note\" && mv -- \"$0.note\" \"$0.started\"\n";
const std::string kOldLauncher = "#!/bin/sh\nexit 0\n";

// Every "launcherUpdate:state" payload of the host's event stream, in order.
class UpdateEvents {
 public:
  explicit UpdateEvents(const TestHost& host) {
    reader_ = std::thread([this, &host] {
      std::string buffer;
      host.client().Get("/__vexa/events", {{"X-Vexa-Token", host.token()}}, [&](const char* data, std::size_t n) {
        buffer.append(data, n);
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
          auto line = json::parse(buffer.substr(0, end));
          buffer.erase(0, end + 1);
          if (line["event"] != "launcherUpdate:state") continue;
          std::lock_guard lock(mutex_);
          states_.push_back(line["payload"]);
          cv_.notify_all();
        }
        return !stop_;
      });
    });
  }
  ~UpdateEvents() {
    stop_ = true;
    reader_.join();
  }
  // The first state after the first `from` ones that satisfies `test`; null after `limit`.
  template <class Test>
  json wait_until(Test test, std::size_t from = 0, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    json found;
    cv_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < states_.size(); ++i) {
        if (test(states_[i])) {
          found = states_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  json wait_for(const std::string& phase, std::size_t from = 0) {
    return wait_until([&](const json& s) { return s["phase"] == phase; }, from);
  }
  // Waits until the stream has carried the state a command answered (the stream may
  // trail the answer) and gives the number of states up to it.
  std::size_t settled(const json& answered) {
    wait_until([&](const json& s) { return s == answered; });
    std::lock_guard lock(mutex_);
    for (std::size_t i = states_.size(); i > 0; --i) {
      if (states_[i - 1] == answered) return i;
    }
    return states_.size();
  }
  std::vector<std::string> phases(std::size_t from = 0) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = from; i < states_.size(); ++i) {
      if (out.empty() || out.back() != states_[i]["phase"]) out.push_back(states_[i]["phase"]);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<json> states_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct StandIn {
  test::TempDir temp;
  fs::path exe = temp / "Vexa \"Games\" it's here" / "Vexa Launcher 'x'";
  StandIn() { test::write_file(exe, kOldLauncher); }
  fs::path marker() const {
    fs::path m = exe;
    return m += ".started";
  }
  // The new launcher started from the executable's place, and nothing else left there.
  void expect_replaced_and_started(const std::string& content) const {
    for (auto until = std::chrono::steady_clock::now() + 15s;
         !fs::exists(marker()) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(marker()));
    EXPECT_EQ(test::read_file(marker()), exe.string());
    EXPECT_EQ(test::read_file(exe), content);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(exe.parent_path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{exe.filename().string(), marker().filename().string()}));
  }
};

std::vector<std::string> host_args(const FakeNetwork& net, const StandIn& stand_in) {
  auto args = test::network_args(net);
  args.insert(args.end(), {"--executable", stand_in.exe.string()});
  return args;
}

TEST(LauncherUpdateHostTest, EveryPhaseReachesThePageAndADownloadIsCancelledResumedVerifiedAndInstalled) {
  FakeNetwork net;  // no release yet: 404
  StandIn stand_in;
  TestHost host(host_args(net, stand_in));
  UpdateEvents events(host);
  const fs::path data = host.data() / "VexaLauncher";

  // The check at start finds no release.
  auto first = events.wait_for("up-to-date");
  EXPECT_EQ(first["releaseUrl"], "https://github.com/Drevik23/Vexa_Launcher/releases");
  EXPECT_EQ(first["installMode"], "portable");
  EXPECT_EQ(first["canAutoInstall"], true);

  net.script(kApiUrl, {Answer::status_only(500)});
  auto failed = test::invoke(host, "launcher_update_check");
  EXPECT_EQ(failed["value"]["phase"], "error");
  EXPECT_EQ(failed["value"]["error"], "GitHub ответил HTTP 500.");
  auto mark = events.settled(failed["value"]);

  // A release without a digest is downloaded but not installed.
  net.serve(kApiUrl, release_json("v0.4.9", {{kPortable, "unverified", false}}).dump());
  net.serve(asset_url("v0.4.9", kPortable), "unverified");
  auto unverified = test::invoke(host, "launcher_update_check");
  EXPECT_EQ(unverified["value"]["phase"], "error");
  EXPECT_TRUE(unverified["value"]["error"].get<std::string>().starts_with("Обновление без контрольной суммы: "));
  events.settled(unverified["value"]);
  EXPECT_EQ(events.phases(mark),
            (std::vector<std::string>{"checking", "available", "downloading", "downloaded", "error"}));
  EXPECT_EQ(test::read_file(data / "updates" / "0.4.9" / kPortable), "unverified");

  // A file that does not match the listed digest is refused.
  const std::string url = asset_url("v0.5.0", kPortable);
  net.serve(kApiUrl, release_json("v0.5.0", {{kPortable, kNewLauncher}}).dump());
  std::string forged = kNewLauncher;
  forged.back() = ' ';
  net.serve(url, forged);
  auto refused = test::invoke(host, "launcher_update_check");
  EXPECT_EQ(refused["value"]["phase"], "error");
  EXPECT_NE(refused["value"]["error"].get<std::string>().find("Контрольная сумма"), std::string::npos);
  EXPECT_EQ(refused["value"]["latestVersion"], "0.5.0");
  mark = events.settled(refused["value"]);

  // The chain's download, cancelled half-way, then resumed from the partial file with a
  // Range request.
  const std::string big = kNewLauncher + "#" + std::string(200'000, 'x') + "\n";
  net.serve(kApiUrl, release_json("v0.5.0", {{kPortable, big}}).dump());
  net.script(url, {Answer{.body = big, .piece_delay = 40ms, .piece_size = 4096}});
  auto slow = std::async(std::launch::async, [&] { return test::invoke(host, "launcher_update_check"); });
  auto moving = events.wait_until(
      [](const json& s) { return s["phase"] == "downloading" && s["progressBytesDone"].get<std::uint64_t>() > 0; },
      mark);
  EXPECT_FALSE(moving.is_null());
  EXPECT_EQ(test::invoke(host, "launcher_update_cancel_download")["value"], nullptr);
  auto cancelled = slow.get();
  EXPECT_EQ(cancelled["value"]["phase"], "available");
  EXPECT_EQ(cancelled["value"]["progressBytesDone"], 0);
  EXPECT_EQ(cancelled["value"]["progressBytesTotal"], big.size());

  net.serve(url, big);
  auto installing = test::invoke(host, "launcher_update_download");
  EXPECT_EQ(installing["value"]["phase"], "installing");
  auto seen = net.requests_to(url);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().header("Range").starts_with("bytes=")) << seen.back().header("Range");
  EXPECT_NE(seen.back().header("Range"), "bytes=0-");
  EXPECT_EQ(host.wait_exit(20s), 0);
  events.wait_for("installing");
  const auto phases = events.phases();
  for (const char* phase :
       {"checking", "up-to-date", "available", "downloading", "downloaded", "installing", "error"}) {
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;
  }
  stand_in.expect_replaced_and_started(big);
  EXPECT_FALSE(fs::exists(data / "updates" / "0.5.0" / kPortable));
}

TEST(LauncherUpdateHostTest, AtStartANewerReleaseIsFetchedAndInstalledWithoutAQuestion) {
  FakeNetwork net;
  const std::string tag = "v0.5.0";
  net.serve(kApiUrl,
            release_json(tag, {{"VexaLauncher-Setup-x86_64.AppImage", "setup"}, {kPortable, kNewLauncher}}).dump());
  net.serve(asset_url(tag, "VexaLauncher-Setup-x86_64.AppImage"), "setup");
  // GitHub sends release files on from its download host.
  const std::string stored = "https://release-assets.githubusercontent.com/x/" + kPortable;
  net.script(asset_url(tag, kPortable), {Answer::redirect(stored)});
  net.serve(stored, kNewLauncher);
  StandIn stand_in;
  TestHost host(host_args(net, stand_in), "vexa host \"data\" it's-");
  UpdateEvents events(host);
  EXPECT_EQ(host.wait_exit(30s), 0);
  events.wait_for("installing");
  EXPECT_EQ(events.phases(),
            (std::vector<std::string>{"checking", "available", "downloading", "downloaded", "installing"}));
  stand_in.expect_replaced_and_started(kNewLauncher);
  EXPECT_FALSE(fs::exists(host.data() / "VexaLauncher" / "updates" / "0.5.0" / kPortable));
  EXPECT_TRUE(fs::exists(host.data() / "VexaLauncher" / "updates" / "apply-portable-update.sh"));
}

// A copy whose folder takes no new files (sysfs refuses them even to the superuser):
// the update found at start is downloaded, and the launcher stays, saying why it cannot
// install it, instead of ending for a swap that would fail.
TEST(LauncherUpdateHostTest, ACopyInAFolderThatCannotBeWrittenKeepsRunningAndSaysWhy) {
  FakeNetwork net;
  net.serve(kApiUrl, release_json("v0.5.0", {{kPortable, kNewLauncher}}).dump());
  net.serve(asset_url("v0.5.0", kPortable), kNewLauncher);
  auto args = test::network_args(net);
  args.insert(args.end(), {"--executable", "/sys/kernel/VexaLauncher"});
  TestHost host(args);
  json state;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    state = test::invoke(host, "launcher_update_get_state")["value"];
    if (state["phase"] == "error") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(state["phase"], "error");
  EXPECT_TRUE(state["error"].get<std::string>().starts_with(
      "Нет доступа к папке лаунчера: Обновление нельзя установить: в папку «/sys/kernel» нельзя записать"))
      << state.dump();
  EXPECT_EQ(test::invoke(host, "app_info")["ok"], true);
  auto install = test::invoke(host, "launcher_update_install");
  EXPECT_EQ(install["error"]["title"], "Нет доступа к папке лаунчера");
  EXPECT_EQ(host.wait_exit(1s), -1);
  EXPECT_TRUE(fs::exists(host.data() / "VexaLauncher" / "updates" / "0.5.0" / kPortable));
}

// The most memory the process has held so far, in bytes.
std::uint64_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(LauncherUpdateHostTest, AnEndlessReleaseListingFailsTheCheckAndTheMemoryStaysBounded) {
  FakeNetwork net;
  net.handle(kApiUrl, [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(R"({"tag_name":"v9.0.0","body":")", 29);
      const std::string piece(64 * 1024, 'x');
      std::this_thread::sleep_for(2ms);  // about 30 MB a second: a fast line, not a flood
      return sink.write(piece.data(), piece.size());
    });
  });
  StandIn stand_in;
  TestHost host(host_args(net, stand_in));

  // The check at start reads the listing too.
  json failed;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    failed = test::invoke(host, "launcher_update_get_state")["value"];
    if (failed["phase"] != "idle" && failed["phase"] != "checking") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(failed["phase"], "error");
  const std::string text =
      "Слишком большой ответ GitHub: Описание последнего релиза больше 4 МБ. "
      "Проверка обновления прервана, повторите её позже.";
  EXPECT_EQ(failed["error"], text);
  EXPECT_EQ(failed["latestVersion"], nullptr);
  auto again = test::invoke(host, "launcher_update_check");
  EXPECT_EQ(again["value"]["phase"], "error");
  EXPECT_EQ(again["value"]["error"], text);
  EXPECT_EQ(test::invoke(host, "app_info")["ok"], true);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer's shadow memory and its quarantine of freed blocks (256 MB) would
  // count here.
  EXPECT_LT(peak_memory(host.pid()), 160u << 20);
#endif
}

}  // namespace
}  // namespace vexa
