#pragma once
// Shared pieces of the benchmarks: timing, running a command-line tool to compare
// against, argument reading and the one-line output format "name value unit".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vexa::bench {

// Seconds taken by `fn`.
double time_seconds(const std::function<void()>& fn);
// The best (smallest) of `runs` timings.
double best_of(int runs, const std::function<void()>& fn);

// The median of the values (the mean of the middle two for an even count).
double median(std::vector<double> values);

// Runs a program (argv[0] looked up on PATH) with its output discarded; false unless
// it exits with 0.
bool run_tool(const std::vector<std::string>& argv);

// "--name value" from the command line, or the default.
std::int64_t int_arg(int argc, char** argv, const std::string& name, std::int64_t fallback);

void print_figure(const std::string& name, double value, const std::string& unit);

// Writes `size` pseudo-random bytes to `path` in large pieces.
void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed);

}  // namespace vexa::bench
