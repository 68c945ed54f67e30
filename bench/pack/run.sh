#!/usr/bin/env bash
# Pack updater benchmarks and the commit crash loop. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/pack/bench_pack_files" "$@"
"$build/bench/pack/bench_pack" "$@"
"$build/tests/pack_updater/pack_commit_crash" --runs "${VEXA_CRASH_RUNS:-60}"
