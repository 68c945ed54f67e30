#pragma once
// What the installer tests share: the fake network with an HTTP client that reaches it,
// a shared game folder, a log, a clock that never sleeps for real, and the progress
// reports an installation made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http/client.h"
#include "log/logger.h"
#include "minecraft_installer/services.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

namespace vexa {
// Readable reports in test failures.
inline void PrintTo(const InstallProgress& r, std::ostream* os) {
  *os << fmt::format("{} «{}» {}/{} B, {}/{} files, {} B/s", progress_stage_text(r.stage), r.label, r.bytes_done,
                     r.bytes_total, r.files_done, r.files_total, r.speed);
}
}  // namespace vexa

namespace vexa::installer {

class ProgressLog {
 public:
  ProgressCallback callback() {
    return make_progress_callback([this](InstallProgress p) {
      std::lock_guard lock(mutex_);
      list_.push_back(std::move(p));
    });
  }
  std::vector<InstallProgress> list() const {
    std::lock_guard lock(mutex_);
    return list_;
  }
  // The labels in order, each once per run of equal labels.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& p : list())
      if (out.empty() || out.back() != p.label) out.push_back(p.label);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    list_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<InstallProgress> list_;
};

class InstallerTest : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  http::HttpClient client{net.overrides()};
  test::TempDir dir;
  std::filesystem::path shared = dir / "gamedata" / "shared";
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  CancelToken token;
  ProgressLog progress;

  InstallServices services() {
    return InstallServices{
        .client = client, .logger = logger, .token = token, .progress = progress.callback(), .clock = clock};
  }

  std::size_t request_count() const { return net.requests().size(); }
  std::vector<std::string> requested_urls() const {
    std::vector<std::string> urls;
    for (const auto& r : net.requests()) urls.push_back(r.url());
    return urls;
  }

  // Every file below the shared folder stays there: nothing was written beside it.
  void expect_only_shared_written() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const auto rel = std::filesystem::relative(entry.path(), dir.path()).string();
      EXPECT_TRUE(rel == "gamedata" || rel.starts_with("gamedata/shared") || rel.starts_with("gamedata/instances"))
          << rel;
    }
  }
};

}  // namespace vexa::installer
