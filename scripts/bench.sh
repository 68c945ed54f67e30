#!/usr/bin/env bash
# Builds and runs every benchmark; prints one line per figure: "name value unit".
# Ratios compare with a reference tool on the same input (above 1: we are faster).
# Each area of bench/ with a run.sh takes part; extra arguments go to each of them
# (e.g. --runs 1, --only check). "--baseline DIR" adds, where a benchmark supports it,
# the same work built from an older commit by scripts/bench-baseline.sh into DIR, run in
# the same interleaved rounds, so that before and after are measured in one run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXA_BUILD_DIR:-$here/build}"
bash "$here/scripts/build.sh" >&2
for run in "$here"/bench/*/run.sh; do
  bash "$run" "$build" "$@"
done
