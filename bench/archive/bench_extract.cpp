// Unpacking a Java runtime: our extraction of a JDK-sized tar.gz (a jlink image packed
// here) against `tar -xzf` of the same file, each into a fresh folder, in interleaved
// pairs. Prints the median seconds of each and the median of the pairs' ratios (tar's
// time over ours: 1.0 means as fast, above 1 faster).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/extract.h"
#include "bench_util.h"
#include "support/temp_dir.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexa;
  namespace fs = std::filesystem;
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  // java.base and java.logging give an image of about 50 MB. A smoke run packs a few
  // generated files instead, which takes no time to make.
  const bool small = bench::int_arg(argc, argv, "small", 0) != 0;
  test::TempDir dir;
  const auto image = dir / "image";
  fs::create_directories(image);
  if (small) {
    fs::create_directories(image / "jdk-17" / "lib");
    for (int i = 0; i < 20; ++i) bench::write_random_file(image / "jdk-17" / "lib" / std::to_string(i), 50000, i);
  } else if (!bench::run_tool(
                 {"jlink", "--add-modules", "java.base,java.logging", "--output", (image / "jdk-17").string()})) {
    std::fprintf(stderr, "jlink failed\n");
    return 1;
  }
  const auto archive = dir / "runtime.tar.gz";
  if (!bench::run_tool({"tar", "-czf", archive.string(), "-C", image.string(), "jdk-17"})) return 1;
  std::uintmax_t unpacked = 0;
  for (const auto& e : fs::recursive_directory_iterator(image))
    if (e.is_regular_file()) unpacked += e.file_size();

  int fresh = 0;
  auto next_folder = [&] { return dir / ("out-" + std::to_string(++fresh)); };
  auto ours = [&] {
    auto r = archive::extract_archive(archive, next_folder(), archive::Format::tar_gz, 1, CancelToken());
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().text().c_str());
      std::abort();
    }
  };
  auto tar = [&] {
    const auto out = next_folder();
    fs::create_directories(out);
    if (!bench::run_tool({"tar", "-xzf", archive.string(), "-C", out.string(), "--strip-components=1"})) std::abort();
  };
  ours();  // page cache warm for both
  tar();
  std::vector<double> our_times, tar_times, ratios;
  for (int i = 0; i < runs; ++i) {
    const double o = bench::time_seconds(ours);
    const double t = bench::time_seconds(tar);
    our_times.push_back(o);
    tar_times.push_back(t);
    ratios.push_back(t / o);
    for (int k = 0; k < 2; ++k) fs::remove_all(dir / ("out-" + std::to_string(fresh - k)));
  }
  const std::string tag = "extract_runtime_tgz";
  bench::print_figure(tag + "_unpacked_mb", static_cast<double>(unpacked) / 1e6, "MB");
  bench::print_figure(tag + "_ours", median(our_times), "s");
  bench::print_figure(tag + "_tar", median(tar_times), "s");
  bench::print_figure(tag + "_ratio", median(ratios), "ratio");
  return 0;
}
