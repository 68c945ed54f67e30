// The TLS server of the download comparisons, in a process of its own so that neither
// side shares a process (or its CPU account) with it: the fake network serving a folder
// as https://bench.example/. Prints "PORT CA_FILE" once it listens and serves until its
// standard input ends.
//
//   bench_https_server DIR
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_network.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_https_server DIR\n");
    return 2;
  }
  vexa::test::FakeNetwork net;
  net.serve_dir("https://bench.example/", argv[1]);
  std::printf("%u %s\n", static_cast<unsigned>(net.port()), net.ca_file().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
