// Loading a version whose parent and child each list many libraries: the child gives a
// new version of every library of the parent and as many of its own, so the merge by
// library key meets every case. Prints the median seconds of load_version.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "mc_version/version.h"
#include "support/temp_dir.h"

namespace {

std::string version_file(const std::string& id, const std::string& parent, std::int64_t libraries, std::int64_t first,
                         const std::string& library_version) {
  std::string text = fmt::format(R"({{"id":"{}","mainClass":"M",)", id);
  if (!parent.empty()) text += fmt::format(R"("inheritsFrom":"{}",)", parent);
  text += R"("libraries":[)";
  for (std::int64_t i = 0; i < libraries; ++i) {
    if (i) text += ',';
    text += fmt::format(R"({{"name":"org.bench.g{}:lib-{}:{}"}})", (first + i) % 97, first + i, library_version);
  }
  text += "]}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexa;
  const std::int64_t libraries = bench::int_arg(argc, argv, "libraries", 60000);
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 3));

  test::TempDir dir;
  auto write = [&](const std::string& id, const std::string& text) {
    const auto file = mc_version::version_json_path(dir.path(), id);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  write("parent", version_file("parent", "", libraries, 0, "1.0"));
  write("child", version_file("child", "parent", 2 * libraries, 0, "2.0"));

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    times.push_back(bench::time_seconds([&] {
      auto v = mc_version::load_version(dir.path(), "child", platform::linux_x64_platform());
      if (!v || v->libraries.size() != static_cast<std::size_t>(2 * libraries)) {
        std::fprintf(stderr, "load_version failed\n");
        std::abort();
      }
    }));
  }
  bench::print_figure(fmt::format("version_merge_{}k_libraries_load_version", 3 * libraries / 1000),
                      bench::median(times), "s");
  return 0;
}
