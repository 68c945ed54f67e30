#!/usr/bin/env bash
# Window start-up figures, and quick commands under slow ones, for scripts/bench.sh.
# Usage: run.sh <build dir> [--runs N] [--baseline <build dir of an older commit>]
set -euo pipefail
build="$1"; shift
runs=7
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    *) shift ;;
  esac
done
# app_info while a hundred pings hang (no display needed).
responsive=(--runs "$runs")
if [ -n "$baseline" ]; then responsive+=(--baseline "$baseline"); fi
"$build/bench/shell/bench_responsive" "${responsive[@]}"
# What the page's heaviest work costs under each JavaScript engine set-up.
bash "$(dirname "${BASH_SOURCE[0]}")/page_speed.sh" "$build" "$runs"
exec bash "$(dirname "${BASH_SOURCE[0]}")/startup.sh" "$build" "$runs" "$baseline"
