// download_file against the curl command-line tool, both fetching from the same
// loopback HTTPS server (the fake network): one large file, and many small files
// (curl --parallel --parallel-max N against a pool of N threads over download_file).
// Prints the seconds of each and their ratios (curl's time over ours).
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

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t big_mb = bench::int_arg(argc, argv, "big-mb", 1024);
  const std::int64_t files = bench::int_arg(argc, argv, "files", 4000);
  const std::int64_t file_kb = bench::int_arg(argc, argv, "file-kb", 12);
  const std::int64_t workers = bench::int_arg(argc, argv, "workers", 16);
  const int runs = static_cast<int>(bench::int_arg(argc, argv, "runs", 3));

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

  // One large file.
  double big_ours = 1e300, big_curl = 1e300;
  for (int i = 0; i < runs; ++i) {
    reset(ours);
    reset(theirs);
    big_ours = std::min(big_ours, bench::time_seconds([&] { download(kHost + "big.bin", ours / "big.bin", big_size); }));
    auto argv_curl = curl_base(net);
    argv_curl.insert(argv_curl.end(), {"-o", (theirs / "big.bin").string(), kHost + "big.bin"});
    big_curl = std::min(big_curl, bench::time_seconds([&] {
      if (!bench::run_tool(argv_curl)) std::abort();
    }));
  }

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
  double small_ours = 1e300, small_curl = 1e300;
  for (int i = 0; i < runs; ++i) {
    reset(ours);
    reset(theirs);
    small_ours = std::min(small_ours, bench::time_seconds([&] {
      std::atomic<std::int64_t> next = 0;
      std::vector<std::thread> pool;
      for (std::int64_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
          for (std::int64_t k = next++; k < files; k = next++) {
            const std::string name = fmt::format("{:05}.bin", k);
            download(kHost + "small/" + name, ours / "small" / name, small_size);
          }
        });
      }
      for (auto& t : pool) t.join();
    }));
    auto argv_curl = curl_base(net);
    argv_curl.insert(argv_curl.end(), {"--parallel", "--parallel-max", std::to_string(workers), "--create-dirs", "-K",
                                       config.string()});
    small_curl = std::min(small_curl, bench::time_seconds([&] {
      if (!bench::run_tool(argv_curl)) std::abort();
    }));
  }

  const std::string big_tag = fmt::format("download_1x{}mib", big_mb);
  bench::print_figure(big_tag + "_download_file", big_ours, "s");
  bench::print_figure(big_tag + "_curl", big_curl, "s");
  bench::print_figure(big_tag + "_ratio", big_curl / big_ours, "ratio");
  const std::string small_tag = fmt::format("download_{}x{}kib_{}_workers", files, file_kb, workers);
  bench::print_figure(small_tag + "_download_file", small_ours, "s");
  bench::print_figure(small_tag + "_curl", small_curl, "s");
  bench::print_figure(small_tag + "_ratio", small_curl / small_ours, "ratio");
  return 0;
}
