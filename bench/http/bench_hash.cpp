// hash_file against `openssl dgst -sha256` on the same file, both read from the page
// cache. Prints the seconds of each and their ratio (openssl's time over ours: 1.0
// means as fast, above 1 faster).
#include <cstdio>

#include "bench_util.h"
#include "hash/digest.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace vexa;
  const std::int64_t size_mb = bench::int_arg(argc, argv, "size-mb", 1024);
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 3));
  test::TempDir dir;
  const auto file = dir / "data.bin";
  bench::write_random_file(file, static_cast<std::uint64_t>(size_mb) << 20, 42);

  CancelToken token;
  std::string digest;
  auto ours = [&] {
    auto r = hash::hash_file(file, hash::Algorithm::Sha256, token);
    if (!r) std::abort();
    digest = *r;
  };
  auto openssl = [&] {
    if (!bench::run_tool({"openssl", "dgst", "-sha256", file.string()})) std::abort();
  };
  ours();  // warms the page cache
  // Interleave the runs so both see the same machine state.
  double best_ours = 1e300, best_openssl = 1e300;
  for (int i = 0; i < runs; ++i) {
    best_ours = std::min(best_ours, bench::time_seconds(ours));
    best_openssl = std::min(best_openssl, bench::time_seconds(openssl));
  }
  const std::string tag = "hash_sha256_" + std::to_string(size_mb) + "mib";
  bench::print_figure(tag + "_hash_file", best_ours, "s");
  bench::print_figure(tag + "_openssl", best_openssl, "s");
  bench::print_figure(tag + "_ratio", best_openssl / best_ours, "ratio");
  return 0;
}
