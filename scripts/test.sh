#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
# JOBS limits the parallel build jobs and the tests run at once (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup-deps.sh"
bash "$here/scripts/build.sh"
build="${VEXA_BUILD_DIR:-$here/build}"
ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
