// A pack update killed with SIGKILL at each boundary of its commit (after k backup
// copies, after the backups, after k moves, after k deletions, before "manifest.json",
// between "manifest.json" and "state.json", after both) must lose none of the player's
// files: each is in place or in a backup folder, no record is cut short, and running
// the update again completes it and leaves nothing half made behind. Usage: pack_commit_crash [--runs N] [--seed S];
// prints the runs and failures and exits non-zero on any failure.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/client.h"
#include "json/strict.h"
#include "log/logger.h"
#include "pack_fixture.h"
#include "pack_updater/apply.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
using namespace vexa::pack;
using vexa::pack::test::PackBuilder;
namespace ptest = vexa::pack::test;
namespace fs = std::filesystem;

std::string sha(const std::string& s) { return vexa::test::sha256_hex(s); }

constexpr int kChanged = 12;  // files the launcher replaces silently
constexpr int kEdited = 6;    // files the player changed: half replaced, half kept
constexpr int kObsolete = 6;  // files the new version drops

PackBuilder version(int v) {
  PackBuilder pack(fmt::format("{}.0", v));
  for (int i = 0; i < kChanged; ++i) pack.url_file(fmt::format("mods/m{:02}.jar", i), fmt::format("mod {} v{}", i, v));
  for (int i = 0; i < kEdited; ++i)
    pack.url_file(fmt::format("config/c{}.toml", i), fmt::format("config {} v{}", i, v), FileMode::managed, false);
  pack.url_file("options.txt", fmt::format("options v{}", v), FileMode::initial);
  if (v == 1)
    for (int i = 0; i < kObsolete; ++i) pack.url_file(fmt::format("mods/old{}.jar", i), "old");
  return pack;
}

// The player's own content, which must survive: in place or in a backup.
std::map<std::string, std::string> player_content() {
  std::map<std::string, std::string> out;
  for (int i = 0; i < kEdited; ++i) out[fmt::format("config/c{}.toml", i)] = fmt::format("player's config {}", i);
  out["mods/old0.jar"] = "player's old 0";
  out["mods/old1.jar"] = "player's old 1";
  out["options.txt"] = "player's options";
  out["mods/mine.jar"] = "player's own mod";
  out["saves/world/level.dat"] = "player's world";
  return out;
}

Resolutions decisions() {
  Resolutions out;
  for (int i = 0; i < kEdited; ++i)
    out[fmt::format("config/c{}.toml", i)] = i % 2 == 0 ? ConflictResolution::replace : ConflictResolution::keep;
  out["mods/old0.jar"] = ConflictResolution::replace;
  out["mods/old1.jar"] = ConflictResolution::keep;
  return out;
}

// Version 1 installed as the launcher records it, then changed by the player, and
// every file of version 2 already staged (so the update needs no network).
void prepare(const fs::path& instance) {
  const PackBuilder v1 = version(1);
  PackInstanceState state{1, "pack", "1.0", "2025-01-01T00:00:00.000Z", {}};
  for (const auto& file : v1.manifest.files) {
    vexa::test::write_file(instance / file.path, v1.contents.at(file.path));
    auto st = platform::stat_no_follow(instance / file.path);
    state.managed[file.path] = ManagedFileRecord{file.sha256, st->size, file_mtime_ms(*st), file.mode, {}, {}};
  }
  if (!fsutil::write_json_atomic(pack_state_path(instance), to_json(state))) std::abort();
  if (!fsutil::write_json_atomic(cached_manifest_path(instance), catalog::to_json(v1.manifest))) std::abort();
  for (const auto& [path, content] : player_content()) vexa::test::write_file(instance / path, content);

  const PackBuilder v2 = version(2);
  const fs::path files = instance / ".vexalauncher/staging/2.0/files";
  for (const auto& file : v2.manifest.files) vexa::test::write_file(files / file.path, v2.contents.at(file.path));
}

struct KillPoint {
  CommitPoint point;
  std::size_t k;
};

std::string describe(const KillPoint& at) {
  static const char* names[] = {"backup-copied", "backup", "move", "delete", "before-manifest", "before-state", "done"};
  return fmt::format("{}:{}", names[static_cast<int>(at.point)], at.k);
}

// Runs the check and the update in a child; SIGKILL at `kill_at` when given. The exit
// status as waitpid gives it.
int run_update(const fs::path& instance, std::optional<KillPoint> kill_at) {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const PackBuilder v2 = version(2);
    Logger logger{RedactionSources{}};
    http::HttpClient client;
    CancelToken token;
    ptest::Events events;
    ApplyOptions options;
    options.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); };
    if (kill_at)
      options.at_commit_point = [at = *kill_at](CommitPoint point, std::size_t k) {
        if (point == at.point && k == at.k) ::kill(::getpid(), SIGKILL);
      };
    auto checked = check_pack_files(events.context(), instance, v2.manifest, token, false);
    if (!checked) {
      std::fprintf(stderr, "check failed: %s\n", checked.error().text().c_str());
      ::_exit(2);
    }
    auto state = apply_pack_update(events.context(), *checked, client, logger, instance, v2.manifest, decisions(),
                                   token, options);
    if (!state) {
      std::fprintf(stderr, "update failed: %s\n", state.error().text().c_str());
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// Every file whose content is `content`, anywhere below the folder.
bool found_anywhere(const fs::path& root, const std::string& content) {
  const std::string want = "file:" + sha(content);
  for (const auto& [path, entry] : ptest::snapshot(root))
    if (entry == want) return true;
  return false;
}

// The problems of the instance as a kill or a finished update left it.
std::vector<std::string> problems(const fs::path& instance, bool finished) {
  std::vector<std::string> out;
  for (const auto& [path, content] : player_content()) {
    if (!found_anywhere(instance, content)) out.push_back("lost " + path);
  }
  // Records are whole: each reads as a complete document.
  for (const fs::path& record : {pack_state_path(instance), cached_manifest_path(instance)}) {
    if (!json::parse_strict(vexa::test::read_file(record))) out.push_back("cut short: " + record.string());
  }
  if (!finished) return out;

  const PackBuilder v2 = version(2);
  const Resolutions chosen = decisions();
  for (const auto& file : v2.manifest.files) {
    const std::string on_disk = vexa::test::read_file(instance / file.path);
    const auto decision = chosen.find(file.path);
    const bool players =
        file.path == "options.txt" || (decision != chosen.end() && decision->second == ConflictResolution::keep);
    const std::string want = players ? player_content().at(file.path) : v2.contents.at(file.path);
    if (on_disk != want) out.push_back("wrong content " + file.path);
  }
  // Each replaced file of the player is in a backup.
  for (const auto& [path, decision] : chosen) {
    if (decision != ConflictResolution::replace) continue;
    if (!found_anywhere(instance / ".vexalauncher/backups", player_content().at(path)))
      out.push_back("no backup of " + path);
  }
  if (fs::exists(instance / "mods/old2.jar")) out.push_back("obsolete file left");
  auto state = read_pack_state(instance);
  if (!state || state->version != "2.0" || state->managed.size() != v2.manifest.files.size())
    out.push_back("state not of the new version");
  if (read_cached_manifest(instance) != v2.manifest) out.push_back("manifest not of the new version");
  if (fs::exists(instance / ".vexalauncher/staging/2.0")) out.push_back("staging left");
  // What the killed run had half made is gone once the update has run again.
  const std::regex temporary(R"(.+\.\d+\.\d+\.tmp)");
  for (const auto& [path, entry] : ptest::snapshot(instance))
    if (std::regex_match(fs::path(path).filename().string(), temporary)) out.push_back("leftover " + path);
  return out;
}

std::vector<KillPoint> kill_points() {
  std::vector<KillPoint> out;
  // Replaced: every other edited config and one edited obsolete file; deleted: the
  // untouched obsolete files and that one.
  const std::size_t replaced = (kEdited + 1) / 2;
  const std::size_t backups = replaced + 1, moves = kChanged + replaced, deletions = kObsolete - 1;
  for (std::size_t k = 1; k <= backups; ++k) out.push_back({CommitPoint::backup_copied, k});
  out.push_back({CommitPoint::backup_done, backups});
  for (std::size_t k = 1; k <= moves; ++k) out.push_back({CommitPoint::move_done, k});
  for (std::size_t k = 1; k <= deletions; ++k) out.push_back({CommitPoint::delete_done, k});
  out.push_back({CommitPoint::before_manifest, 0});
  out.push_back({CommitPoint::before_state, 0});
  out.push_back({CommitPoint::done, 0});
  return out;
}

long arg(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = arg(argc, argv, "--runs", 60);
  std::mt19937 random(static_cast<unsigned>(arg(argc, argv, "--seed", 1)));
  // Every kind of boundary first, then boundaries drawn at random.
  std::vector<KillPoint> all = kill_points();
  std::vector<KillPoint> order;
  for (const auto& at : all)
    if (order.empty() || order.back().point != at.point) order.push_back(at);
  while (static_cast<long>(order.size()) < runs) order.push_back(all[random() % all.size()]);

  int failures = 0;
  for (long run = 0; run < runs; ++run) {
    const KillPoint at = order[static_cast<std::size_t>(run)];
    vexa::test::TempDir dir;
    const fs::path instance = dir / "instance";
    prepare(instance);
    std::vector<std::string> found;
    const int killed = run_update(instance, at);
    if (!WIFSIGNALED(killed) || WTERMSIG(killed) != SIGKILL) found.push_back("the update was not killed there");
    for (auto& p : problems(instance, false)) found.push_back("after the kill: " + p);
    const int rerun = run_update(instance, std::nullopt);
    if (!WIFEXITED(rerun) || WEXITSTATUS(rerun) != 0) found.push_back("the second run failed");
    for (auto& p : problems(instance, true)) found.push_back("after the second run: " + p);
    if (!found.empty()) {
      ++failures;
      for (const auto& p : found) std::fprintf(stderr, "run %ld (%s): %s\n", run, describe(at).c_str(), p.c_str());
    }
  }
  std::printf("pack_commit_crash_runs %ld runs\n", runs);
  std::printf("pack_commit_crash_failures %d runs\n", failures);
  return failures == 0 ? 0 : 1;
}
