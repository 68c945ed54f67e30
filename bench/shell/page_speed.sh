#!/usr/bin/env bash
# The page's heaviest work in the real web view under each JavaScript engine set-up
# (bench_page_speed), under a virtual display.
# Usage: page_speed.sh <build dir> [runs]
set -euo pipefail
build="$1"
runs="${2:-7}"
exec xvfb-run -a -s "-screen 0 1400x900x24" "$build/bench/shell/bench_page_speed" --runs "$runs"
