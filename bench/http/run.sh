#!/usr/bin/env bash
# Hashing and download benchmarks. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/http/bench_hash" "$@"
"$build/bench/http/bench_download" "$@"
