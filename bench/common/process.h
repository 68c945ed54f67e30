#pragma once
// Sides of a comparison that are whole processes: a pipeline of programs started the way
// a user starts them (no shell in between), timed from the first start to the last exit,
// with the peak resident memory of each run kept beside its time.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compare.h"

namespace vexa::bench {

// One program of a pipeline: argv[0] is looked up on PATH; standard input comes from
// `input` (first stage only) when given, else from /dev/null; the last stage's output
// is discarded.
struct Stage {
  std::vector<std::string> argv;
  std::filesystem::path input;
};

struct Sample {
  double seconds = 0;
  double peak_mib = 0;     // the largest peak resident size among the pipeline's processes
  double cpu_seconds = 0;  // user and system time of all of them
};

// Starts every stage at once, each one's output feeding the next one's input, and waits
// for all of them. None unless every stage exits with 0.
std::optional<Sample> run_pipeline(const std::vector<Stage>& stages);

// A side whose value is the seconds of one run of the pipeline; a failed run stops the
// benchmark. With `peaks`, each run's peak memory (MiB) is appended there, the warm-up
// round's first: keep_rounds drops it; `cpus` gets each run's CPU seconds the same way
// (on a busy machine they tell more about the work than the clock does).
Side process_side(std::string name, std::vector<Stage> stages, std::vector<double>* peaks = nullptr,
                  std::vector<double>* cpus = nullptr);
// The last `rounds` values: what interleave keeps of a side's runs.
std::vector<double> keep_rounds(const std::vector<double>& runs, int rounds);

// "--name value" from the command line, or the fallback.
std::string string_arg(int argc, char** argv, const std::string& name, const std::string& fallback = {});

// The folder of the running executable, where the programs built with it lie.
std::filesystem::path own_folder();

// The program a command name stands for: the file found on PATH, or, when that file is
// a script (a version manager's shim that starts the real program), the executable that
// the program reports as its own when run with `probe` (e.g. {"-c", "import sys;
// print(sys.executable)"}). Empty when none is found.
std::string resolve_program(const std::string& name, const std::vector<std::string>& probe = {});

}  // namespace vexa::bench
