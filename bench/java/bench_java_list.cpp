// The Java list on this machine: how long one listing takes and how many `-version`
// probes it starts (each distinct executable once), against the bare cost of running
// `-version` once for each runtime it lists, in interleaved pairs. The ratio is the
// bare cost over ours: 1.0 means the search itself costs nothing beside the probes.
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "java_manager/discovery.h"
#include "platform/process.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace vexa;
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  test::TempDir install;  // no managed runtimes: the machine's own only

  std::size_t probes = 0;
  std::vector<java::JavaInfoView> listed;
  auto ours = [&] {
    probes = 0;
    listed =
        java::find_java_installations(java::host_system_view(), install.path().string(), [&](const std::string& p) {
          ++probes;
          return java::probe_java(p);
        });
  };
  auto bare = [&] {
    for (const auto& info : listed) {
      platform::ProcessSpec spec;
      spec.program = info.path;
      spec.args = {"-version"};
      if (!platform::run_process(std::move(spec), std::nullopt, CancelToken(), 1 << 16)) std::abort();
    }
  };
  ours();  // warm: the runtimes' files in the page cache for both
  std::vector<double> our_times, bare_times, ratios;
  for (int i = 0; i < runs; ++i) {
    const double o = bench::time_seconds(ours);
    const double b = bench::time_seconds(bare);
    our_times.push_back(o);
    bare_times.push_back(b);
    ratios.push_back(b / o);
  }
  bench::print_figure("java_list_seconds", bench::median(our_times), "s");
  bench::print_figure("java_list_probes", static_cast<double>(probes), "processes");
  bench::print_figure("java_list_runtimes", static_cast<double>(listed.size()), "runtimes");
  bench::print_figure("java_list_bare_probes_seconds", bench::median(bare_times), "s");
  bench::print_figure("java_list_ratio", bench::median(ratios), "ratio");
  return 0;
}
