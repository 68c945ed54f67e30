// A store file replaced by something that is not a small regular file: each store
// answers at once with its usual handling of an unusable file, without reading it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>

#include <gtest/gtest.h>

#include "storage/profiles.h"
#include "storage/settings.h"
#include "store_fixture.h"

namespace vexa::storage {
namespace {

namespace fs = std::filesystem;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A FIFO without a writer, a link to an endless device, a sparse file of 1 GiB.
const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>>& hostile_files() {
  static const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"sparse 1 GiB",
       [](const fs::path& p) {
         int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
         ::close(fd);
       }},
  };
  return cases;
}

TEST(HostileStoreFiles, SettingsAndProfilesMoveThemAsideUnread) {
  const long rss_before = peak_rss_kib();
  for (const auto& [name, plant] : hostile_files()) {
    SCOPED_TRACE(name);
    test::TempDir data;
    Logger log{RedactionSources{}};
    plant(data / "settings.json");
    plant(data / "profiles.json");

    SettingsStore settings(data.path(), log, [] { return std::optional<std::uint64_t>(16384 * test::mib); });
    EXPECT_EQ(load_settings(settings), default_settings(settings));
    EXPECT_EQ(test::moved_aside(data / "settings.json").size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "settings.json")));

    ProfilesStore profiles(data.path(), log);
    EXPECT_TRUE(load_profiles(profiles).profiles.empty());
    EXPECT_EQ(test::moved_aside(data / "profiles.json").size(), 1u);
    EXPECT_EQ(test::warnings(log).size(), 2u);
  }
  // Nothing was read into memory: the peak grew by far less than the 1 GiB file.
  EXPECT_LT(peak_rss_kib() - rss_before, 64 * 1024);
}

}  // namespace
}  // namespace vexa::storage
