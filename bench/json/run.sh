#!/usr/bin/env bash
# Strict JSON reader benchmark. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/json/bench_strict_json" "$@"
