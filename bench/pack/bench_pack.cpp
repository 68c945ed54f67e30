// The pack updater against the tools a player or an administrator would reach for, on
// the same input, measured as interleaved pairs (ours, then theirs) and reported as the
// median of the pairs' ratios (their time over ours; above 1: we are faster); the file
// check and verification are in bench_pack_files.cpp, the extraction of a pack archive
// in bench/archive/bench_pack_extract.cpp:
//   update  an update fetching small URL files from the loopback fake network against
//           curl --parallel --parallel-max 4 over the same files.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/client.h"
#include "log/logger.h"
#include "pack_updater/apply.h"
#include "pack_updater/file_check.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
namespace fs = std::filesystem;

// Timings of one comparison kept by pair: entry i of ours and of theirs come from the same round,
// which print relies on when it divides theirs by ours for each round's ratio.
struct Pairs {
  std::vector<double> ours, theirs;
  // Sorts its own copy; an odd count gives the middle value, an even count the mean of the two
  // middle ones.
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  void print(const std::string& tag, const std::string& tool) const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] / ours[i]);
    bench::print_figure(tag + "_ours", median(ours), "s");
    bench::print_figure(tag + "_" + tool, median(theirs), "s");
    bench::print_figure(tag + "_ratio", median(ratios), "ratio");
  }
};

// Aborts with the step's name, so a failed step stops the run before any figure is printed.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// Builds `files` random files of size_kb KiB each, served from www under base. Each pair then
// times our check and update into a fresh instance against curl fetching the same URLs into
// dir/curl.
void bench_update(std::int64_t files, std::uint64_t size_kb, int pairs) {
  test::TempDir dir;
  const fs::path www = dir / "www";
  catalog::ManifestJson manifest;
  manifest.pack_id = "bench";
  manifest.version = "1.0";
  manifest.minecraft = "1.20.1";
  const std::string base = "https://github.com/o/p/releases/download/v/";
  const fs::path config = dir / "curl.cfg";
  std::ofstream curl_config(config);
  for (std::int64_t i = 0; i < files; ++i) {
    const std::string path = fmt::format("mods/f{:05}.jar", i);
    // size_kb << 10 turns KiB into bytes (12 gives 12288), and each file gets its own seed, 500 +
    // i.
    const std::string content = test::random_bytes(size_kb << 10, 500 + static_cast<std::uint64_t>(i));
    test::write_file(www / path, content);
    manifest.files.push_back(catalog::ManifestFile{path, content.size(), hash::sha256_hex(content),
                                                   catalog::FileMode::managed, true, catalog::UrlSource{base + path}});
    curl_config << "url = \"" << base << path << "\"\noutput = \"" << (dir / "curl" / path).string() << "\"\n";
  }
  // Closed so every line is written before curl reads the config with -K.
  curl_config.close();

  test::FakeNetwork net;
  net.serve_dir(base, www);
  http::HttpClient client(net.overrides());
  Logger logger{RedactionSources{}};
  CancelToken token;
  const OperationContext context{nullptr, "bench", "install", true};
  pack::ApplyOptions options;
  // Every path is reported as having 1 TiB (1 << 40 bytes) free.
  options.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); };
  Pairs update;
  for (int i = 0; i < pairs; ++i) {
    // A new folder per pair, so each update starts from an empty instance and fetches every file.
    const fs::path instance = dir / fmt::format("instance{}", i);
    update.ours.push_back(bench::time_seconds([&] {
      // apply_pack_update works from the check's result, so the check must run first and succeed.
      auto checked = pack::check_pack_files(context, instance, manifest, token, false);
      must(bool(checked), "check");
      auto state = pack::apply_pack_update(context, *checked, client, logger, instance, manifest, {}, token, options);
      if (!state) std::fprintf(stderr, "%s\n", state.error().text().c_str());
      must(bool(state), "update");
    }));
    // Both outputs are removed before curl runs, so curl too writes every file again and neither
    // side's leftovers pile up across pairs.
    fs::remove_all(instance);
    fs::remove_all(dir / "curl");
    update.theirs.push_back(bench::time_seconds([&] {
      must(bench::run_tool({"curl", "-sS", "--no-progress-meter", "--fail", "--cacert", net.ca_file().string(),
                            "--connect-to", "::127.0.0.1:" + std::to_string(net.port()), "--parallel", "--parallel-max",
                            "4", "--create-dirs", "-K", config.string()}),
           "curl");
    }));
  }
  // With the defaults (2000 files, 12 KiB) the tag is pack_update_2000x12kib.
  update.print(fmt::format("pack_update_{}x{}kib", files, size_kb), "curl");
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = static_cast<int>(bench::int_arg(argc, argv, "runs", 5));
  // Runs unless --only names another benchmark; --runs sets the pair count, 5 by default.
  if (bench::selected(argc, argv, "update"))
    bench_update(bench::int_arg(argc, argv, "update-files", 2000), bench::int_arg(argc, argv, "update-kb", 12), pairs);
  return 0;
}
