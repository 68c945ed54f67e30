#pragma once
// The real test host process, started with its own XDG_DATA_HOME and driven over its
// loopback bridge.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace vexa::test {

namespace fs = std::filesystem;

// A loopback port that nothing listens on: connections to it are refused at once.
inline int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  close(fd);
  return ntohs(addr.sin_port);
}

class TestHost {
 public:
  // `data_prefix` names the temporary data folder (blanks and quotes allowed). With
  // `shared_data` the host takes that folder instead (another host's, as a restarted
  // launcher finds its predecessor's) and leaves it to its owner. `environment` is set
  // in the host's environment besides the test's own.
  explicit TestHost(std::vector<std::string> args = {}, const std::string& data_prefix = "vexa-host-",
                    const fs::path& shared_data = {},
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    // Whatever the test routes nowhere else goes to a closed port, never to the
    // internet (the launcher checks for its own update shortly after start).
    args.insert(args.end(), {"--connect-to", "::127.0.0.1:" + std::to_string(closed_port())});
    if (shared_data.empty()) {
      std::string pattern = (fs::temp_directory_path() / (data_prefix + "XXXXXX")).string();
      data_ = mkdtemp(pattern.data());
    } else {
      data_ = shared_data;
      owns_data_ = false;
    }
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    const fs::path binary = fs::path(std::getenv("VEXA_BINARY_DIR")) / "src/testhost/vexa-testhost";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      setenv("XDG_DATA_HOME", data_.c_str(), 1);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    auto first = read_line(out_, std::chrono::seconds(20));
    std::istringstream words(first);
    std::string tag;
    words >> tag >> base_url_ >> token_;
    EXPECT_EQ(tag, "VEXA_TESTHOST") << first;
    auto hostport = base_url_.substr(std::string("http://").size());
    hostport.pop_back();  // the final "/"
    host_ = hostport.substr(0, hostport.find(':'));
    port_ = std::stoi(hostport.substr(hostport.find(':') + 1));
  }

  ~TestHost() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
    if (owns_data_) fs::remove_all(data_);
  }

  // Ends the process as a kill would, with no chance to finish anything.
  void kill_hard() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

  httplib::Client client(std::chrono::seconds answer_within = std::chrono::seconds(20)) const {
    httplib::Client c(host_, port_);
    c.set_read_timeout(answer_within);
    return c;
  }

  // A command's answer; one that does more than a few seconds' work may be given longer.
  httplib::Result invoke(const std::string& body, const std::string& window = "",
                         std::chrono::seconds answer_within = std::chrono::seconds(20)) const {
    httplib::Headers headers{{"X-Vexa-Token", token_}};
    if (!window.empty()) headers.emplace("X-Vexa-Window", window);
    return client(answer_within).Post("/__vexa/invoke", headers, body, "application/json");
  }

  // The exit code once the process has ended by itself, or -1 after `wait`.
  int wait_exit(std::chrono::seconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string read_error_line() { return read_line(err_, std::chrono::seconds(10)); }

  static std::string read_line(int fd, std::chrono::seconds wait) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + wait;
    char c = 0;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  const fs::path& data() const { return data_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }

 private:
  fs::path data_;
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  bool owns_data_ = true;
  std::string base_url_;
  std::string token_;
  std::string host_;
  int port_ = 0;
};

}  // namespace vexa::test
