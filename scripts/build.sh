#!/usr/bin/env bash
# Configures and builds the launcher, its tests and its benchmarks into build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXA_BUILD_DIR:-$here/build}"
jobs="$(nproc)"
cmake -S "$here" -B "$build" -G Ninja -Wno-dev >/dev/null
cmake --build "$build" -j "$jobs"
