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
// The middle value (the mean of the two middle ones for an even count); 0 when empty.
double median(std::vector<double> values);

// Runs a program (argv[0] looked up on PATH) with its output discarded and, when
// `input` is given, that file as its standard input; false unless it exits with 0.
bool run_tool(const std::vector<std::string>& argv, const std::filesystem::path& input = {});

// Peak resident memory, in MiB, of a forked child that runs `fn` and exits, and of a
// program run as run_tool runs it; negative when the child fails.
double child_peak_mib(const std::function<void()>& fn);
// Seconds from forking a child that runs `fn` and exits to reaping it: the same
// fresh-process start as a tool run with run_tool. Aborts when the child fails.
double child_seconds(const std::function<void()>& fn);
double tool_peak_mib(const std::vector<std::string>& argv, const std::filesystem::path& input = {});

// "--name value" from the command line, or the default.
std::int64_t int_arg(int argc, char** argv, const std::string& name, std::int64_t fallback);

// False when "--only NAME" names another benchmark of the program.
bool selected(int argc, char** argv, const std::string& name);

void print_figure(const std::string& name, double value, const std::string& unit);

// Writes `size` pseudo-random bytes to `path` in large pieces.
void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed);

}  // namespace vexa::bench
