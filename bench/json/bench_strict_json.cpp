// The strict reader on a large pack manifest against Python's json module on the same
// file (`python3 -c 'import json,sys; json.load(sys.stdin)'`, the interpreter itself
// started, never a version manager's shim), both as whole processes in interleaved
// rounds (compare.h): ours is json_subject, built beside this program, which reads the
// file as the launcher reads its records and parses it. The time ratio is Python's time
// over ours (above 1: we are faster); the peak ratio our peak resident memory over
// Python's (below 1: we need less). The whole manifest check (reading, records,
// validation) runs in the same rounds. With "--baseline DIR" the same two runs of a
// build of an older commit (DIR/bench/json/json_subject) take part as well. The
// "…_in_process" figures compare the reading alone: ours timed inside its process,
// Python's start-up taken off its time.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "hash/digest.h"
#include "process.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
namespace fs = std::filesystem;

// A schema 1 manifest of `files` files taken from one archive, about 155 bytes per file.
std::string make_manifest(std::int64_t files) {
  const std::string digest = hash::sha256_hex("bench");
  std::string text =
      fmt::format(R"({{"schemaVersion":1,"packId":"bench","version":"1.0.0","minecraft":"1.20.1",)"
                  R"("loader":{{"type":"forge","version":"47.2.0"}},"archives":[{{"id":"a",)"
                  R"("url":"https://github.com/o/r/releases/download/v1/a1.zip","size":1,"sha256":"{}"}}],"files":[)",
                  digest);
  text.reserve(static_cast<std::size_t>(files) * 160 + text.size());
  for (std::int64_t i = 0; i < files; ++i) {
    if (i) text += ',';
    text +=
        fmt::format(R"({{"path":"mods/{:06}.jar","size":{},"sha256":"{}","source":{{"archive":"a","entry":"{:07}"}}}})",
                    i, 1000 + i % 9000, digest, i);
  }
  text += "]}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t files = bench::int_arg(argc, argv, "files", 350000);
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  const std::string baseline = bench::string_arg(argc, argv, "baseline");

  test::TempDir dir;
  const auto file = dir / "manifest.json";
  std::ofstream(file, std::ios::binary) << make_manifest(files);

  const std::string python = bench::resolve_program("python3", {"-c", "import sys; print(sys.executable)"});
  if (python.empty()) {
    std::fprintf(stderr, "python3 not found\n");
    return 1;
  }
  auto subject = [&](const fs::path& program, const char* what) {
    return std::vector<bench::Stage>{{{program.string(), what, file.string()}, {}}};
  };
  const fs::path ours = bench::own_folder() / "json_subject";
  const fs::path old = fs::path(baseline) / "bench/json/json_subject";
  std::vector<std::vector<double>> peaks(baseline.empty() ? 3 : 5), cpus(peaks.size());
  std::vector<bench::Side> sides{
      bench::process_side("python_json", {{{python, "-c", "import json,sys; json.load(sys.stdin)"}, file}}, &peaks[0],
                          &cpus[0]),
      bench::process_side("ours", subject(ours, "parse"), &peaks[1], &cpus[1]),
      bench::process_side("manifest_check", subject(ours, "manifest"), &peaks[2], &cpus[2]),
  };
  if (!baseline.empty()) {
    sides.push_back(bench::process_side("baseline", subject(old, "parse"), &peaks[3], &cpus[3]));
    sides.push_back(bench::process_side("baseline_manifest_check", subject(old, "manifest"), &peaks[4], &cpus[4]));
  }

  const std::string tag = fmt::format("json_manifest_{}k_files", files / 1000);
  bench::print_figure(tag + "_size", static_cast<double>(fs::file_size(file)) / 1e6, "MB");
  bench::print_load_average();
  const auto seconds = bench::interleave(sides, runs);
  for (auto& p : peaks) p = bench::keep_rounds(p, runs);
  for (auto& c : cpus) c = bench::keep_rounds(c, runs);
  bench::print_comparison(tag, sides, seconds, "s", /*reference_over_side=*/true);
  bench::print_comparison(tag + "_peak", sides, peaks, "MiB", /*reference_over_side=*/false);
  // User and system time of each process: on a busy machine steadier than the clock.
  bench::print_comparison(tag + "_cpu", sides, cpus, "s", /*reference_over_side=*/true);
  bench::print_load_average();

  // The reading alone: ours timed inside its process, Python's start-up (the same
  // command on the document "0") taken off its time.
  const auto zero = dir / "zero.json";
  std::ofstream(zero, std::ios::binary) << "0";
  auto python_on = [&](const fs::path& input) {
    return std::vector<bench::Stage>{{{python, "-c", "import json,sys; json.load(sys.stdin)"}, input}};
  };
  std::vector<bench::Side> reading{bench::minus_startup_side("python_json", python_on(file), python_on(zero)),
                                   bench::reported_side("ours", subject(ours, "parse"))};
  if (!baseline.empty()) reading.push_back(bench::reported_side("baseline", subject(old, "parse")));
  bench::print_comparison(tag + "_in_process", reading, bench::interleave(reading, runs), "s",
                          /*reference_over_side=*/true);
  bench::print_load_average();
  return 0;
}
