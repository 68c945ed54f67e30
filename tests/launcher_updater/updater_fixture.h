/*
 * Support for updater tests: UpdaterTest builds an UpdaterState over a temporary data folder, a
 * fake network and a fake clock, and StateRecorder collects every LauncherUpdateState the updater
 * publishes through its sink. A test first calls publish to serve a release listing and its files
 * at GitHub addresses, then make to build the updater for an install mode. The recorder guards its
 * list with a mutex and signals a condition variable, so a test can read states or block in
 * wait_for while states are being published.
 */
#pragma once
// An updater over a temporary data folder, the fake network (GitHub's real host names)
// and a clock that does not sleep, with every published state recorded in order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher_updater/release_fixture.h"
#include "launcher_updater/updater.h"
#include "log/logger.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::launcher_updater::testing {

namespace fs = std::filesystem;

// Records every state the updater publishes.
class StateRecorder {
 public:
  std::shared_ptr<UpdateStateSink> sink() {
    auto s = std::make_shared<UpdateStateSink>();
    // The callback captures this, so the recorder must outlive every updater holding the sink.
    // notify_all wakes any wait_for so it can recheck the list.
    s->set([this](LauncherUpdateState state) {
      std::lock_guard lock(mutex_);
      states_.push_back(std::move(state));
      cv_.notify_all();
    });
    return s;
  }
  std::vector<LauncherUpdateState> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // Consecutive repeats collapse: the phases checking, checking, up-to-date give {"checking",
  // "up-to-date"}.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& s : states()) {
      if (out.empty() || out.back() != update_phase_text(s.phase)) out.emplace_back(update_phase_text(s.phase));
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    states_.clear();
  }
  // Waits until a published state satisfies `test`.
  template <class Test>
  bool wait_for(Test test, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& s : states_) {
        if (test(s)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<LauncherUpdateState> states_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // A copy that can install itself: the stand-in executable in its own folder.
  void make(InstallMode mode = InstallMode::portable, int wait_pid = 0) {
    InstallInfo install;
    install.mode = mode;
    // A manual copy gets no executable and cannot install itself.
    install.can_auto_install = mode != InstallMode::manual;
    if (mode != InstallMode::manual) install.executable = exe;
    make(install, wait_pid);
  }
  void make(InstallInfo install, int wait_pid) {
    UpdaterConfig c;
    c.data_dir = data;
    c.current_version = "0.4.5";
    c.install = std::move(install);
    c.http = std::make_shared<const http::HttpClient>(net.overrides());
    c.logger = logger;
    // Counts exit requests instead of ending the test process.
    c.exit_app = [this] { ++exits; };
    c.listener = recorder.sink();
    c.clock = &clock;
    c.process_id = wait_pid;
    updater = std::make_unique<UpdaterState>(std::move(c));
  }

  void publish(const std::string& tag, const std::vector<ReleaseFile>& files) {
    net.serve(kApiUrl, release_json(tag, files).dump());
    for (const auto& f : files) net.serve(asset_url(tag, f.name), f.bytes);
  }
  std::string log_text() const {
    std::string text;
    for (const auto& e : logger->recent_log_entries()) text += e.level + " " + e.scope + " " + e.message + "\n";
    return text;
  }

  test::TempDir temp;
  const fs::path data = temp / "data";
  fs::path exe = temp / "app dir" / "vexalauncher";  // the stand-in of the running executable
  test::FakeNetwork net;
  test::FakeClock clock;
  std::shared_ptr<Logger> logger = std::make_shared<Logger>(RedactionSources{});
  StateRecorder recorder;
  int exits = 0;
  // Members are destroyed in reverse order, so the updater goes first, while the recorder, clock,
  // network and logger it uses are still alive; temp comes before data and exe, which are built
  // from it.
  std::unique_ptr<UpdaterState> updater;
};

}  // namespace vexa::launcher_updater::testing
