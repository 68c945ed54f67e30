// The strict reader on a large pack manifest against Python's json module on the same
// file (`python3 -c 'import json,sys; json.load(sys.stdin)'`). Each side runs in a fresh
// process of its own (ours forked, reading the file and parsing it), so both pay for
// their memory the same way; the file comes from the page cache. The ratio is Python's
// time over ours (above 1: we are faster), the median over interleaved pairs. Python's start-up alone (the same command
// on the document "0") is timed in each round too, and a second ratio leaves it out of
// Python's time. Also prints the time of the whole manifest
// check (reading, records, validation) and the peak memory of each side in a child
// process of its own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "catalog_service/manifest.h"
#include "json/strict.h"
#include "fsutil/fsutil.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;

// A schema 1 manifest of `files` files taken from one archive, about 155 bytes per file.
std::string make_manifest(std::int64_t files) {
  const std::string digest = test::sha256_hex("bench");
  std::string text = fmt::format(
      R"({{"schemaVersion":1,"packId":"bench","version":"1.0.0","minecraft":"1.20.1",)"
      R"("loader":{{"type":"forge","version":"47.2.0"}},"archives":[{{"id":"a",)"
      R"("url":"https://github.com/o/r/releases/download/v1/a1.zip","size":1,"sha256":"{}"}}],"files":[)",
      digest);
  text.reserve(static_cast<std::size_t>(files) * 160 + text.size());
  for (std::int64_t i = 0; i < files; ++i) {
    if (i) text += ',';
    text += fmt::format(
        R"({{"path":"mods/{:06}.jar","size":{},"sha256":"{}","source":{{"archive":"a","entry":"{:07}"}}}})", i,
        1000 + i % 9000, digest, i);
  }
  text += "]}";
  return text;
}

std::string read_all(const std::filesystem::path& file) {
  auto text = fsutil::read_file_bounded(file, fsutil::kMaxDataFileBytes);
  if (!text) std::abort();
  return std::move(*text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t files = bench::int_arg(argc, argv, "files", 350000);
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 5));

  test::TempDir dir;
  const auto file = dir / "manifest.json";
  const auto empty = dir / "zero.json";
  {
    const std::string text = make_manifest(files);
    std::ofstream(file, std::ios::binary) << text;
    std::ofstream(empty, std::ios::binary) << "0";
  }
  const std::vector<std::string> python = {"python3", "-c", "import json,sys; json.load(sys.stdin)"};

  auto parse = [&] {
    auto doc = json::parse_strict(read_all(file));
    if (!doc) {
      std::fprintf(stderr, "parse failed: %s\n", doc.error().text().c_str());
      std::abort();
    }
  };
  auto check = [&] {
    auto manifest = catalog::parse_pack_manifest(read_all(file));
    if (!manifest || manifest->files.size() != static_cast<std::size_t>(files)) {
      std::fprintf(stderr, "manifest check failed\n");
      std::abort();
    }
  };
  auto reference = [&] {
    if (!bench::run_tool(python, file)) std::abort();
  };
  auto startup = [&] {
    if (!bench::run_tool(python, empty)) std::abort();
  };

  // Memory first, each side alone in a fresh process.
  const double ours_mib = bench::child_peak_mib(parse);
  const double python_mib = bench::tool_peak_mib(python, file);

  reference();  // warms the page cache
  std::vector<double> ratios;
  std::vector<double> ours_times;
  std::vector<double> python_times;
  std::vector<double> check_times;
  std::vector<double> startup_times;
  std::vector<double> parse_only_ratios;
  for (int i = 0; i < runs; ++i) {
    const double ours = bench::child_seconds(parse);
    const double theirs = bench::time_seconds(reference);
    const double start = bench::time_seconds(startup);
    ours_times.push_back(ours);
    python_times.push_back(theirs);
    startup_times.push_back(start);
    ratios.push_back(theirs / ours);
    parse_only_ratios.push_back(std::max(theirs - start, 0.0) / ours);
    check_times.push_back(bench::child_seconds(check));
  }

  const auto size = std::filesystem::file_size(file);
  const std::string tag = fmt::format("json_manifest_{}k_files", files / 1000);
  bench::print_figure(tag + "_size", static_cast<double>(size) / (1 << 20), "MiB");
  bench::print_figure(tag + "_parse_strict", bench::median(ours_times), "s");
  bench::print_figure(tag + "_python_json", bench::median(python_times), "s");
  bench::print_figure(tag + "_python_startup", bench::median(startup_times), "s");
  bench::print_figure(tag + "_ratio", bench::median(ratios), "ratio");
  bench::print_figure(tag + "_ratio_without_python_startup", bench::median(parse_only_ratios), "ratio");
  bench::print_figure(tag + "_parse_pack_manifest", bench::median(check_times), "s");
  bench::print_figure(tag + "_parse_strict_peak", ours_mib, "MiB");
  bench::print_figure(tag + "_python_json_peak", python_mib, "MiB");
  return 0;
}
