#!/usr/bin/env bash
# Java list benchmark. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/java/bench_java_list" "$@"
