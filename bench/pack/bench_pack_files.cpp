// The pack file check against the tools an administrator would reach for, on the same
// installed pack, both sides whole processes in interleaved rounds (see compare.h); the
// ratio is the tool's time over ours (above 1: we are faster):
//   check   the quick check of an unchanged pack (reading the local manifest, then the
//           size-and-time shortcut) against find -printf '%s %T@\n' over the same tree;
//   verify  the full verification (every file hashed) against
//           find -print0 | xargs -0 -P<cores> -n <files ÷ cores> openssl dgst -sha256,
//           one openssl process per core, the two tools joined by a pipe of our own.
// Ours is pack_subject, built beside this program; with "--baseline DIR" the same work
// built from an older commit (DIR/bench/pack/pack_subject) takes part as well. The
// files are read from the page cache (the warm-up round fills it). The quick check is
// also measured as the launcher runs it, inside its process: "…_in_process" figures
// leave out our start-up and subtract find's.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "pack_updater/state_file.h"
#include "process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
namespace fs = std::filesystem;

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// An installed pack: `files` files of `size` bytes in folders of 100, recorded as the
// launcher records them, with its state and its local manifest.
void install_tree(const fs::path& instance, std::int64_t files, std::uint64_t size) {
  catalog::ManifestJson manifest;
  manifest.pack_id = "bench";
  manifest.version = "1.0";
  manifest.minecraft = "1.20.1";
  manifest.loader = catalog::Loader::of(catalog::LoaderKind::forge, "47.2.0");
  pack::PackInstanceState state{1, "bench", "1.0", "2025-01-01T00:00:00.000Z", {}};
  for (std::int64_t i = 0; i < files; ++i) {
    const std::string path = fmt::format("mods/d{:03}/f{:05}.jar", i / 100, i);
    const std::string content = test::random_bytes(size, 1000 + static_cast<std::uint64_t>(i));
    test::write_file(instance / path, content);
    const std::string digest = hash::sha256_hex(content);
    manifest.files.push_back(catalog::ManifestFile{path, size, digest, catalog::FileMode::managed, true,
                                                   catalog::UrlSource{"https://github.com/o/p/" + path}});
    auto st = platform::stat_no_follow(instance / path);
    state.managed[path] =
        pack::ManagedFileRecord{digest, size, pack::file_mtime_ms(*st), catalog::FileMode::managed, {}, {}};
  }
  must(bool(fsutil::write_json_atomic(pack::pack_state_path(instance), pack::to_json(state))), "state");
  must(bool(fsutil::write_json_atomic(pack::cached_manifest_path(instance), catalog::to_json(manifest))), "manifest");
  must(bench::run_tool({"sync"}), "sync");  // no write-back of the new tree while it is measured
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  const std::int64_t files = bench::int_arg(argc, argv, "check-files", 10000);
  const std::int64_t size_kb = bench::int_arg(argc, argv, "check-kb", 104);
  const std::string baseline = bench::string_arg(argc, argv, "baseline");

  test::TempDir dir;
  const fs::path instance = dir / "instance";
  install_tree(instance, files, static_cast<std::uint64_t>(size_kb) << 10);
  const std::string tree = instance.string();

  auto subject = [&](const fs::path& program, const char* what) {
    return std::vector<bench::Stage>{{{program.string(), what, tree}, {}}};
  };
  const fs::path ours = bench::own_folder() / "pack_subject";
  const fs::path old = fs::path(baseline) / "bench/pack/pack_subject";
  // `reference` runs the tool; every side's CPU time is kept beside its time (on a busy
  // machine steadier than the clock).
  auto compare = [&](const std::string& tag, const std::string& tool, std::vector<bench::Stage> reference,
                     const char* what) {
    std::vector<std::vector<double>> cpus(baseline.empty() ? 2 : 3);
    std::vector<bench::Side> sides{bench::process_side(tool, std::move(reference), nullptr, &cpus[0]),
                                   bench::process_side("ours", subject(ours, what), nullptr, &cpus[1])};
    if (!baseline.empty()) sides.push_back(bench::process_side("baseline", subject(old, what), nullptr, &cpus[2]));
    bench::print_load_average();
    const auto seconds = bench::interleave(sides, runs);
    for (auto& c : cpus) c = bench::keep_rounds(c, runs);
    bench::print_comparison(tag, sides, seconds, "s", /*reference_over_side=*/true);
    bench::print_comparison(tag + "_cpu", sides, cpus, "s", /*reference_over_side=*/true);
    bench::print_load_average();
  };

  if (bench::selected(argc, argv, "check")) {
    auto find = [](const std::string& folder) {
      return std::vector<bench::Stage>{{{"find", folder, "-type", "f", "-printf", "%s %T@\\n"}, {}}};
    };
    compare(fmt::format("pack_check_{}_files", files), "find", find(tree), "check");
    // The launcher checks inside its running process: ours timed there (after the
    // program's start-up), find's start-up (the same command on an empty folder) taken
    // off its time.
    fs::create_directories(dir / "empty");
    std::vector<bench::Side> sides{bench::minus_startup_side("find", find(tree), find((dir / "empty").string())),
                                   bench::reported_side("ours", subject(ours, "check"))};
    if (!baseline.empty()) sides.push_back(bench::reported_side("baseline", subject(old, "check")));
    const std::string tag = fmt::format("pack_check_{}_files_in_process", files);
    bench::print_load_average();
    bench::print_comparison(tag, sides, bench::interleave(sides, runs), "s", /*reference_over_side=*/true);
    bench::print_load_average();
  }
  if (bench::selected(argc, argv, "verify")) {
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const std::int64_t per_process = std::max<std::int64_t>(1, (files + cores - 1) / cores);
    compare(
        fmt::format("pack_verify_{}_files_{}_mib", files, (files * size_kb) >> 10), "openssl",
        {{{"find", tree, "-type", "f", "-name", "*.jar", "-print0"}, {}},
         {{"xargs", "-0", fmt::format("-P{}", cores), "-n", std::to_string(per_process), "openssl", "dgst", "-sha256"},
          {}}},
        "verify");
  }
  return 0;
}
