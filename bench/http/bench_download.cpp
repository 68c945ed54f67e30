// download_file against the curl command-line tool, both fetching from the same
// loopback HTTPS server (the fake network): one large file, many small new files, and
// many small files replacing existing ones (curl --parallel --parallel-max N against a
// pool of N threads over download_file). Ours and curl run in interleaved pairs (the
// order alternating); each figure is the median over the pairs. Ratios: curl's time
// over ours, and curl's CPU time over ours (above 1: we are faster or use less CPU).
// CPU is the client's alone: the download threads for ours, the curl process for curl
// (the server runs in this process for both).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "bench_util.h"
#include "http/download.h"
#include "log/logger.h"
#include "support/fake_network.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
namespace fs = std::filesystem;

const std::string kHost = "https://bench.example/files/";

std::vector<std::string> curl_base(const test::FakeNetwork& net) {
  return {"curl", "-sS", "--no-progress-meter", "--fail", "--cacert", net.ca_file().string(), "--connect-to",
          "::127.0.0.1:" + std::to_string(net.port())};
}

void reset(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Interleaved pairs of (ours, curl); prints the medians and the median ratios.
void compare(const std::string& tag, int pairs, const std::function<void()>& prepare,
             const std::function<Timing()>& ours, const std::function<Timing()>& curl) {
  std::vector<double> ours_wall, curl_wall, wall_ratio, cpu_ratio;
  for (int i = 0; i < pairs; ++i) {
    Timing a, b;
    prepare();
    if (i % 2 == 0) {
      a = ours();
      b = curl();
    } else {
      b = curl();
      a = ours();
    }
    ours_wall.push_back(a.wall);
    curl_wall.push_back(b.wall);
    wall_ratio.push_back(b.wall / a.wall);
    cpu_ratio.push_back(b.cpu / a.cpu);
  }
  bench::print_figure(tag + "_download_file", median(ours_wall), "s");
  bench::print_figure(tag + "_curl", median(curl_wall), "s");
  bench::print_figure(tag + "_ratio", median(wall_ratio), "ratio");
  bench::print_figure(tag + "_cpu_ratio", median(cpu_ratio), "ratio");
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t big_mb = bench::int_arg(argc, argv, "big-mb", 1024);
  const std::int64_t files = bench::int_arg(argc, argv, "files", 4000);
  const std::int64_t file_kb = bench::int_arg(argc, argv, "file-kb", 12);
  const std::int64_t workers = bench::int_arg(argc, argv, "workers", 16);
  const int pairs = static_cast<int>(bench::int_arg(argc, argv, "runs", 5));

  test::TempDir dir;
  const fs::path www = dir / "www";
  fs::create_directories(www / "small");
  const std::uint64_t big_size = static_cast<std::uint64_t>(big_mb) << 20;
  bench::write_random_file(www / "big.bin", big_size, 1);
  const std::uint64_t small_size = static_cast<std::uint64_t>(file_kb) << 10;
  for (std::int64_t i = 0; i < files; ++i) {
    bench::write_random_file(www / "small" / fmt::format("{:05}.bin", i), small_size, 100 + i);
  }

  test::FakeNetwork net;
  net.serve_dir(kHost, www);
  http::HttpClient client(net.overrides());
  Logger logger{RedactionSources{}};
  CancelToken token;
  std::atomic<std::int64_t> received = 0;
  http::DownloadProgress progress = [&](std::int64_t delta) { received += delta; };
  const fs::path ours = dir / "ours";
  const fs::path theirs = dir / "curl";

  auto download = [&](const std::string& url, const fs::path& target, std::uint64_t size) {
    http::DownloadRequest request{.expected_size = size,
                                  .expected_digest = std::nullopt,
                                  .mirrors = {url},
                                  .target = target,
                                  .attempts = 1,
                                  .policy = http::UrlPolicy::AnyHttps};
    if (auto r = http::download_file(request, client, token, progress, logger); !r) {
      std::fprintf(stderr, "download failed: %s\n", r.error().text().c_str());
      std::abort();
    }
  };
  auto run_curl = [&](std::vector<std::string> args) {
    auto argv_curl = curl_base(net);
    argv_curl.insert(argv_curl.end(), args.begin(), args.end());
    const double cpu = children_cpu_seconds();
    Timing t;
    t.wall = bench::time_seconds([&] {
      if (!bench::run_tool(argv_curl)) std::abort();
    });
    t.cpu = children_cpu_seconds() - cpu;
    return t;
  };

  // One large file.
  compare(fmt::format("download_1x{}mib", big_mb), pairs,
          [&] {
            reset(ours);
            reset(theirs);
          },
          [&] {
            Timing t;
            const double cpu = thread_cpu_seconds();
            t.wall = bench::time_seconds([&] { download(kHost + "big.bin", ours / "big.bin", big_size); });
            t.cpu = thread_cpu_seconds() - cpu;
            return t;
          },
          [&] { return run_curl({"-o", (theirs / "big.bin").string(), kHost + "big.bin"}); });

  // Many small files.
  const fs::path config = dir / "curl.cfg";
  {
    std::ofstream out(config);
    for (std::int64_t i = 0; i < files; ++i) {
      const std::string name = fmt::format("{:05}.bin", i);
      out << "url = \"" << kHost << "small/" << name << "\"\n";
      out << "output = \"" << (theirs / "small" / name).string() << "\"\n";
    }
  }
  auto ours_small = [&] {
    std::atomic<std::int64_t> next = 0;
    std::atomic<std::int64_t> cpu_ns = 0;
    std::vector<std::thread> pool;
    Timing t;
    t.wall = bench::time_seconds([&] {
      for (std::int64_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
          const double cpu = thread_cpu_seconds();
          for (std::int64_t k = next++; k < files; k = next++) {
            const std::string name = fmt::format("{:05}.bin", k);
            download(kHost + "small/" + name, ours / "small" / name, small_size);
          }
          cpu_ns += static_cast<std::int64_t>((thread_cpu_seconds() - cpu) * 1e9);
        });
      }
      for (auto& t : pool) t.join();
    });
    t.cpu = static_cast<double>(cpu_ns.load()) / 1e9;
    return t;
  };
  auto curl_small = [&] {
    return run_curl({"--parallel", "--parallel-max", std::to_string(workers), "--create-dirs", "-K", config.string()});
  };
  const std::string small_tag = fmt::format("download_{}x{}kib_{}_workers", files, file_kb, workers);
  compare(small_tag, pairs,
          [&] {
            reset(ours);
            reset(theirs);
          },
          ours_small, curl_small);

  // The same files again, each replacing the one already there.
  ours_small();
  curl_small();
  compare(small_tag + "_replacing", pairs, [] {}, ours_small, curl_small);
  return 0;
}
