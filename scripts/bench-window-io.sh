#!/usr/bin/env bash
# One run of the window and file figures, each in interleaved rounds beside its
# reference, with the load average: the window's start-up (time to the first answered
# command) and the PSS of its process tree a second later, both ours ÷ a bare WebKitGTK
# window (below 1.05 and 1.10 is the aim); 4,000 files of 12 KiB downloaded over
# existing ones, curl --parallel ÷ ours; a pack archive of 5,000 files, bsdtar ÷ ours.
# With a baseline build (scripts/bench-baseline.sh) its programs join the same rounds.
# Usage: bench-window-io.sh <build dir> [<baseline build dir>]   (RUNS=N rounds, default 7)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build dir> [<baseline build dir>]" >&2
  exit 2
fi
build="$(realpath "$1")"
runs="${RUNS:-7}"
extra=()
if [ $# -eq 2 ]; then extra=(--baseline "$(realpath "$2")"); fi
bash "$here/bench/shell/run.sh" "$build" --runs "$runs" "${extra[@]}"
"$build/bench/http/bench_download" --only replacing --runs "$runs" "${extra[@]}"
"$build/bench/archive/bench_pack_extract" --runs "$runs" "${extra[@]}"
