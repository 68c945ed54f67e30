#!/usr/bin/env bash
# Runtime archive extraction benchmark. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/archive/bench_extract" "$@"
