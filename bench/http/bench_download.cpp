// Downloads against the curl command-line tool, both as whole processes fetching from
// the same TLS server (the fake network in a process of its own, bench_https_server):
//   big        one large file;
//   small      many small new files (curl --parallel --parallel-max N against our
//              download batch with N workers);
//   replacing  the same small files again, each replacing the one already there.
// Ours is bench_fetch: a fresh process, the launcher's download batch, every file
// checked against its size and SHA-1 and moved into place in one rename. curl writes
// its files as it receives them and checks nothing. `--other-fetch PATH` adds the
// bench_fetch of another build as a third side of the same rounds.
// Figures: the median seconds of each side and the median of the per-round ratios
// curl ÷ side (above 1: the side is faster), with the load average of the run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

using namespace vexa;
namespace fs = std::filesystem;

const std::string kHost = "https://bench.example/";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_download: %s\n", what.c_str());
  std::exit(1);
}

fs::path own_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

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
    const std::string program = (own_folder() / "bench_https_server").string();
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
  for (const auto& f : files) out << kHost << f.name << '\t' << (into / f.name).string() << '\t' << f.size << '\t' << f.sha1 << '\n';
}

void write_curl_config(const fs::path& config, const std::vector<File>& files, const fs::path& into) {
  std::ofstream out(config);
  for (const auto& f : files) out << "url = \"" << kHost << f.name << "\"\noutput = \"" << (into / f.name).string() << "\"\n";
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
  std::string other_fetch;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--other-fetch") other_fetch = argv[i + 1];

  test::TempDir dir;
  const fs::path www = dir / "www";
  fs::create_directories(www / "small");
  std::vector<File> big, small;
  {
    const std::uint64_t size = static_cast<std::uint64_t>(big_mb) << 20;
    bench::write_random_file(www / "big.bin", size, 1);
    auto sha1 = hash::hash_file(www / "big.bin", hash::Algorithm::Sha1, CancelToken());
    if (!sha1) die("hash");
    big.push_back({"big.bin", size, *sha1});
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string content = test::random_bytes(static_cast<std::size_t>(file_kb) << 10, 100 + static_cast<std::uint64_t>(i));
    const std::string name = fmt::format("small/{:05}.bin", i);
    test::write_file(www / name, content);
    small.push_back({name, content.size(), hash::sha1_hex(content)});
  }

  Server server(www);
  const std::string fetch = (own_folder() / "bench_fetch").string();
  struct Scenario {
    std::string tag;
    const std::vector<File>& files;
    bool fresh;  // empty output folders before every round
  };
  const std::vector<Scenario> scenarios{
      {fmt::format("download_1x{}mib", big_mb), big, true},
      {fmt::format("download_{}x{}kib_{}_workers", count, file_kb, workers), small, true},
      {fmt::format("download_{}x{}kib_{}_workers_replacing", count, file_kb, workers), small, false},
  };

  bench::print_load_average();
  for (const auto& scenario : scenarios) {
    const fs::path out_curl = dir / "curl", out_ours = dir / "ours", out_other = dir / "other";
    for (const auto& d : {out_curl, out_ours, out_other}) reset(d);
    write_curl_config(dir / "curl.cfg", scenario.files, out_curl);
    write_fetch_list(dir / "ours.list", scenario.files, out_ours);
    write_fetch_list(dir / "other.list", scenario.files, out_other);
    // Each run's CPU time (user and system, the process alone), kept beside its time:
    // on a busy machine it tells more about the work than the wall clock does.
    double cpu = 0;
    auto run = [&cpu](std::vector<std::string> argv) {
      const double before = children_cpu_seconds();
      const double wall = bench::time_seconds([&] {
        if (!bench::run_tool(argv)) die(argv[0] + " failed");
      });
      cpu = children_cpu_seconds() - before;
      return wall;
    };
    std::vector<bench::Side> sides{
        {"curl",
         [&] {
           return run({"curl", "-sS", "--no-progress-meter", "--fail", "--cacert", server.ca(), "--connect-to", "::127.0.0.1:" + server.port(),
                       "--parallel", "--parallel-max", std::to_string(workers), "--create-dirs", "-K",
                       (dir / "curl.cfg").string()});
         }},
        {"ours",
         [&] {
           return run({fetch, "--list", (dir / "ours.list").string(), "--port", server.port(), "--ca", server.ca(),
                       "--workers", std::to_string(workers)});
         }},
    };
    if (!other_fetch.empty()) {
      sides.push_back({"other", [&] {
                         return run({other_fetch, "--list", (dir / "other.list").string(), "--port", server.port(),
                                     "--ca", server.ca(), "--workers", std::to_string(workers)});
                       }});
    }
    std::vector<std::vector<double>> cpus(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
      sides[i].run = [&, i, time = sides[i].run] {
        const double wall = time();
        cpus[i].push_back(cpu);
        return wall;
      };
    }
    auto values = bench::interleave(sides, rounds, [&] {
      if (scenario.fresh)
        for (const auto& d : {out_curl, out_ours, out_other}) reset(d);
    });
    for (auto& c : cpus) c.erase(c.begin());  // the warm-up round
    bench::print_comparison(scenario.tag, sides, values, "s", true);
    bench::print_comparison(scenario.tag + "_cpu", sides, cpus, "s", true);
  }
  bench::print_load_average();
  return 0;
}
