#!/usr/bin/env bash
# One run of the data figures, each in interleaved rounds beside its reference, with the
# load average: the strict JSON reader on a 52.7 MB pack manifest, Python's json module ÷
# ours (time; and our peak memory ÷ Python's); the quick check of an unchanged pack of
# 10,000 files, find -printf ÷ ours (as whole processes, and with ours timed inside its
# process and find's start-up taken off); the full verification of that pack (about
# 1 GiB), find | xargs -P<cores> openssl dgst ÷ ours.
# With a baseline build (scripts/bench-baseline.sh) its programs join the same rounds.
# Usage: bench-data.sh <build dir> [<baseline build dir>]   (RUNS=N rounds, default 7)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/bench-args.sh"
"$build/bench/json/bench_strict_json" --runs "$runs" "${extra[@]}"
"$build/bench/pack/bench_pack_files" --runs "$runs" "${extra[@]}"
