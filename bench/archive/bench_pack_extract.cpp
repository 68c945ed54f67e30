// A pack archive of many small files, extracted by whole processes side by side:
// `bsdtar -xf` (the reference) and unpack_subject (ours: every entry checked for its
// name, size and SHA-256, written to a temporary file and moved into place), each into a
// fresh folder, in interleaved rounds. With "--baseline DIR" the unpack_subject of an
// older build (scripts/bench-baseline.sh) joins the same rounds. Figures: the median
// seconds of each side and the median of the per-round ratios bsdtar ÷ side (above 1:
// the side is faster), with the load average.
//
//   bench_pack_extract [--files N] [--kb K] [--runs N] [--baseline DIR]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "hash/digest.h"
#include "process.h"
#include "support/files.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace vexa;
  namespace fs = std::filesystem;
  const std::int64_t files = bench::int_arg(argc, argv, "files", 5000);
  const std::int64_t kb = bench::int_arg(argc, argv, "kb", 4);
  const int rounds = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  const std::string baseline = bench::string_arg(argc, argv, "baseline");

  // Files of 2 to 3 KiB in folders of 100, as a pack's configuration files come.
  test::TempDir dir;
  const fs::path source = dir / "source";
  const fs::path list = dir / "wanted.list";
  {
    std::ofstream out(list);
    for (std::int64_t i = 0; i < files; ++i) {
      const std::string name = fmt::format("config/d{:02}/f{:05}.toml", i / 100, i);
      const std::string content =
          test::random_bytes((static_cast<std::size_t>(kb) << 10) / 2 + static_cast<std::size_t>(i % 977), 9000 + i);
      test::write_file(source / name, content);
      out << name << '\t' << content.size() << '\t' << hash::sha256_hex(content) << '\n';
    }
  }
  const fs::path zip = dir / "pack.zip";
  if (!bench::run_tool({"bsdtar", "-c", "--format", "zip", "-f", zip.string(), "-C", source.string(), "config"}) ||
      !bench::run_tool({"sync"})) {
    std::fprintf(stderr, "bench_pack_extract: cannot make the archive\n");
    return 1;
  }

  // Every side writes into a folder of its own, made empty before each round.
  auto out = [&](const char* side) { return dir / "out" / side; };
  auto unpacking = [&](const fs::path& program, const char* side) {
    return std::vector<bench::Stage>{
        {{program.string(), "--archive", zip.string(), "--root", out(side).string(), "--list", list.string()}, {}}};
  };
  std::vector<bench::Side> sides{
      bench::process_side("bsdtar", {{{"bsdtar", "-xf", zip.string(), "-C", out("bsdtar").string()}, {}}}),
      bench::process_side("ours", unpacking(bench::own_folder() / "unpack_subject", "ours")),
  };
  if (!baseline.empty())
    sides.push_back(
        bench::process_side("baseline", unpacking(fs::path(baseline) / "bench/archive/unpack_subject", "baseline")));
  auto values = bench::interleave(sides, rounds, [&] {
    fs::remove_all(dir / "out");
    fs::create_directories(out("bsdtar"));  // bsdtar wants its folder to exist; ours makes its own
  });
  bench::print_load_average();
  bench::print_comparison(fmt::format("pack_extract_{}_files", files), sides, values, "s", true);
  bench::print_load_average();
  return 0;
}
