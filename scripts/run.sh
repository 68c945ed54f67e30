#!/usr/bin/env bash
# Installs what is missing, builds the launcher (only the launcher: no tests or
# benchmarks) and starts it. It opens a window, so it needs a display.
# JOBS limits the parallel build jobs (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup-deps.sh"
bash "$here/scripts/build.sh" vexalauncher
build="${VEXA_BUILD_DIR:-$here/build}"
exec "$build/src/shell/vexalauncher" "$@"
