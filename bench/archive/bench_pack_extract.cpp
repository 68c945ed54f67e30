// A pack archive of many small files, extracted by whole processes side by side:
// `bsdtar -xf` (the reference) and bench_unpack (ours: every entry checked for its name,
// size and SHA-256, written to a temporary file and moved into place), each into a fresh
// folder, in interleaved rounds. `--other-unpack PATH` adds the bench_unpack of another
// build as a third side. Figures: the median seconds of each side and the median of the
// per-round ratios bsdtar ÷ side (above 1: the side is faster), with the load average.
//
//   bench_pack_extract [--files N] [--kb K] [--runs N] [--other-unpack PATH]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "compare.h"
#include "hash/digest.h"
#include "support/files.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace vexa;
  namespace fs = std::filesystem;
  const std::int64_t files = bench::int_arg(argc, argv, "files", 5000);
  const std::int64_t kb = bench::int_arg(argc, argv, "kb", 4);
  const int rounds = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  std::string other;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--other-unpack") other = argv[i + 1];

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

  const std::string ours = (fs::read_symlink("/proc/self/exe").parent_path() / "bench_unpack").string();
  int fresh = 0;
  auto folder = [&] { return dir / fmt::format("out{}", ++fresh); };
  auto timed = [](const std::vector<std::string>& argv) {
    return bench::time_seconds([&] {
      if (!bench::run_tool(argv)) {
        std::fprintf(stderr, "bench_pack_extract: %s failed\n", argv[0].c_str());
        std::exit(1);
      }
    });
  };
  std::vector<bench::Side> sides{
      {"bsdtar",
       [&] {
         const fs::path out = folder();
         fs::create_directories(out);
         return timed({"bsdtar", "-xf", zip.string(), "-C", out.string()});
       }},
      {"ours", [&] { return timed({ours, "--archive", zip.string(), "--root", folder().string(), "--list", list.string()}); }},
  };
  if (!other.empty())
    sides.push_back({"other", [&] {
                       return timed({other, "--archive", zip.string(), "--root", folder().string(), "--list", list.string()});
                     }});
  auto values = bench::interleave(sides, rounds, [&] {
    // The folders of the round before go; the page cache keeps the archive for all.
    for (int k = 1; k <= fresh; ++k) fs::remove_all(dir / fmt::format("out{}", k));
  });
  bench::print_load_average();
  bench::print_comparison(fmt::format("pack_extract_{}_files", files), sides, values, "s", true);
  return 0;
}
