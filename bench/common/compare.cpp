/*
 * Runs benchmark sides in rounds and turns their per-round values into medians and ratios.
 * interleave calls each Side's run function and files the results per side. print_comparison
 * reduces those lists with median_of and median_ratio, treating side 0 as the reference in every
 * ratio, and load_average reads the kernel's load file.
 */
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vexa::bench {

namespace {

// An empty list gives 0 rather than failing, and an even count averages the two middle values:
// {1,3,4,9} gives (3+4)/2 = 3.5.
double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

}  // namespace

std::vector<std::vector<double>> interleave(const std::vector<Side>& sides, int rounds,
                                            const std::function<void()>& before_round) {
  std::vector<std::vector<double>> values(sides.size());
  const std::size_t n = sides.size();
  // Round -1 is the warm-up: it runs every side but keeps nothing.
  for (int round = -1; round < rounds; ++round) {
    if (before_round) before_round();
    // The starting side moves one place each round. With three sides the warm-up starts at side 0,
    // round 0 at side 1 and round 1 at side 2. max(n,1) avoids a modulo by zero when there are no
    // sides.
    const std::size_t shift = static_cast<std::size_t>(round + 1) % std::max<std::size_t>(n, 1);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t side = (k + shift) % n;
      const double value = sides[side].run();
      if (round >= 0) values[side].push_back(value);
    }
  }
  return values;
}

double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  // Pairs stop at the shorter list, so extra values on one side are ignored.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return median_of(std::move(ratios));
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void print_load_average() {
  std::printf("load_average %s\n", load_average().c_str());
  std::fflush(stdout);
}

void print_comparison(const std::string& tag, const std::vector<Side>& sides,
                      const std::vector<std::vector<double>>& values, const std::string& unit,
                      bool reference_over_side) {
  for (std::size_t s = 0; s < sides.size(); ++s)
    std::printf("%s_%s %.3f %s\n", tag.c_str(), sides[s].name.c_str(), median_of(values[s]), unit.c_str());
  for (std::size_t s = 1; s < sides.size(); ++s) {
    const double ratio = reference_over_side ? median_ratio(values[0], values[s]) : median_ratio(values[s], values[0]);
    const std::string name = s == 1 ? tag + "_ratio" : tag + "_ratio_" + sides[s].name;
    std::printf("%s %.3f ratio\n", name.c_str(), ratio);
  }
  std::fflush(stdout);
}

}  // namespace vexa::bench
