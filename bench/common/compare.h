#pragma once
// Comparisons run side by side: every side (the reference first, then ours, then any
// other build of ours) runs once per round, a warm-up round first and not kept, with
// the order turning by one place each round so that no side always runs first or
// last. A figure is the median over the rounds of the per-round ratio, and every
// comparison prints the load average it ran under, since the machine may be shared.
#include <functional>
#include <string>
#include <vector>

namespace vexa::bench {

struct Side {
  std::string name;
  // Runs once and returns what it measured (seconds, MiB, ...).
  std::function<double()> run;
};

// values[side][round] over `rounds` kept rounds; `before_round`, when given, runs before
// every round, the warm-up included (fresh output folders, say).
std::vector<std::vector<double>> interleave(const std::vector<Side>& sides, int rounds,
                                            const std::function<void()>& before_round = {});

// The median of the per-round ratios a[i] / b[i].
double median_ratio(const std::vector<double>& a, const std::vector<double>& b);

// "/proc/loadavg"'s first three numbers, e.g. "0.52 0.61 0.70".
std::string load_average();

// One line "load_average 1m 5m 15m", flushed.
void print_load_average();

// Prints, for side 0 as the reference, every figure and ratio:
//   <tag>_<name> <median value> <unit>           for each side
//   <tag>_ratio[_<name>] <median ratio> ratio    for each side but the reference
// with the ratio as reference ÷ side when `reference_over_side` (time: above 1 means
// the side is faster), else side ÷ reference (memory: below 1 means the side uses
// less). The first side after the reference gets the plain "<tag>_ratio".
void print_comparison(const std::string& tag, const std::vector<Side>& sides,
                      const std::vector<std::vector<double>>& values, const std::string& unit,
                      bool reference_over_side);

}  // namespace vexa::bench
