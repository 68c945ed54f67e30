#!/usr/bin/env bash
# Version merge benchmark. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/mc_version/bench_version_merge" "$@"
