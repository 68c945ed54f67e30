#!/usr/bin/env bash
# Configures and builds into build/: the targets named as arguments, or everything (the
# launcher, its tests and its benchmarks) when none is named.
# JOBS limits the parallel build jobs (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXA_BUILD_DIR:-$here/build}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -Wno-dev >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
