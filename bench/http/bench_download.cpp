// Downloads against the curl command-line tool, both as whole processes fetching from
// the same TLS server (the fake network in a process of its own, bench_https_server):
//   big        one large file;
//   small      many small new files (curl --parallel --parallel-max N against our
//              download batch with N workers);
//   replacing  the same small files again, each replacing the one already there.
// "--only NAME" runs one of them.
// Ours is fetch_subject: a fresh process, the launcher's download batch, every file
// checked against its size and SHA-1 and moved into place in one rename. curl writes
// its files as it receives them and checks nothing. With "--baseline DIR" the
// fetch_subject of an older build (scripts/bench-baseline.sh) joins the same rounds.
// Figures: the median seconds of each side and the median of the per-round ratios
// curl ÷ side (above 1: the side is faster), the same for the CPU time of each process,
// and the load average of the run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

using namespace vexa;
namespace fs = std::filesystem;

const std::string kHost = "https://bench.example/";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_download: %s\n", what.c_str());
  std::exit(1);
}

// bench_https_server serving `www` until this ends.
class Server {
 public:
  explicit Server(const fs::path& www) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string program = (bench::own_folder() / "bench_https_server").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(www.c_str()), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) die("server");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    const auto blank = line.find(' ');
    if (blank == std::string::npos) die("the server did not start");
    port_ = line.substr(0, blank);
    ca_ = line.substr(blank + 1);
  }
  ~Server() {
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& port() const { return port_; }
  const std::string& ca() const { return ca_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string port_, ca_;
};

struct File {
  std::string name;
  std::uint64_t size;
  std::string sha1;
};

void write_fetch_list(const fs::path& list, const std::vector<File>& files, const fs::path& into) {
  std::ofstream out(list);
  for (const auto& f : files)
    out << kHost << f.name << '\t' << (into / f.name).string() << '\t' << f.size << '\t' << f.sha1 << '\n';
}

void write_curl_config(const fs::path& config, const std::vector<File>& files, const fs::path& into) {
  std::ofstream out(config);
  for (const auto& f : files)
    out << "url = \"" << kHost << f.name << "\"\noutput = \"" << (into / f.name).string() << "\"\n";
}

void reset(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t big_mb = bench::int_arg(argc, argv, "big-mb", 1024);
  const std::int64_t count = bench::int_arg(argc, argv, "files", 4000);
  const std::int64_t file_kb = bench::int_arg(argc, argv, "file-kb", 12);
  const std::int64_t workers = bench::int_arg(argc, argv, "workers", 16);
  const int rounds = static_cast<int>(bench::int_arg(argc, argv, "runs", 7));
  const std::string baseline = bench::string_arg(argc, argv, "baseline");

  test::TempDir dir;
  const fs::path www = dir / "www";
  fs::create_directories(www / "small");
  std::vector<File> big, small;
  if (bench::selected(argc, argv, "big")) {
    const std::uint64_t size = static_cast<std::uint64_t>(big_mb) << 20;
    bench::write_random_file(www / "big.bin", size, 1);
    auto sha1 = hash::hash_file(www / "big.bin", hash::Algorithm::Sha1, CancelToken());
    if (!sha1) die("hash");
    big.push_back({"big.bin", size, *sha1});
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string content =
        test::random_bytes(static_cast<std::size_t>(file_kb) << 10, 100 + static_cast<std::uint64_t>(i));
    const std::string name = fmt::format("small/{:05}.bin", i);
    test::write_file(www / name, content);
    small.push_back({name, content.size(), hash::sha1_hex(content)});
  }

  Server server(www);
  const std::string fetch = (bench::own_folder() / "fetch_subject").string();
  const std::string old_fetch = (fs::path(baseline) / "bench/http/fetch_subject").string();
  struct Scenario {
    std::string name;  // for "--only NAME"
    std::string tag;
    const std::vector<File>& files;
    bool fresh;  // empty output folders before every round
  };
  const std::vector<Scenario> scenarios{
      {"big", fmt::format("download_1x{}mib", big_mb), big, true},
      {"small", fmt::format("download_{}x{}kib_{}_workers", count, file_kb, workers), small, true},
      {"replacing", fmt::format("download_{}x{}kib_{}_workers_replacing", count, file_kb, workers), small, false},
  };

  bench::print_load_average();
  for (const auto& scenario : scenarios) {
    if (!bench::selected(argc, argv, scenario.name)) continue;
    const fs::path out_curl = dir / "curl", out_ours = dir / "ours", out_old = dir / "baseline";
    for (const auto& d : {out_curl, out_ours, out_old}) reset(d);
    write_curl_config(dir / "curl.cfg", scenario.files, out_curl);
    write_fetch_list(dir / "ours.list", scenario.files, out_ours);
    write_fetch_list(dir / "baseline.list", scenario.files, out_old);
    auto fetching = [&](const std::string& program, const fs::path& list) {
      return std::vector<bench::Stage>{{{program, "--list", list.string(), "--port", server.port(), "--ca", server.ca(),
                                         "--workers", std::to_string(workers)},
                                        {}}};
    };
    std::vector<std::vector<double>> cpus(3);
    std::vector<bench::Side> sides{
        bench::process_side("curl",
                            {{{"curl", "-sS", "--no-progress-meter", "--fail", "--cacert", server.ca(), "--connect-to",
                               "::127.0.0.1:" + server.port(), "--parallel", "--parallel-max", std::to_string(workers),
                               "--create-dirs", "-K", (dir / "curl.cfg").string()},
                              {}}},
                            nullptr, &cpus[0]),
        bench::process_side("ours", fetching(fetch, dir / "ours.list"), nullptr, &cpus[1]),
    };
    if (!baseline.empty())
      sides.push_back(bench::process_side("baseline", fetching(old_fetch, dir / "baseline.list"), nullptr, &cpus[2]));
    cpus.resize(sides.size());
    auto values = bench::interleave(sides, rounds, [&] {
      if (scenario.fresh)
        for (const auto& d : {out_curl, out_ours, out_old}) reset(d);
    });
    for (auto& c : cpus) c = bench::keep_rounds(c, rounds);
    bench::print_comparison(scenario.tag, sides, values, "s", true);
    bench::print_comparison(scenario.tag + "_cpu", sides, cpus, "s", true);
  }
  bench::print_load_average();
  return 0;
}
