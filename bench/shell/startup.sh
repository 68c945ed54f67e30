#!/usr/bin/env bash
# Start-up benchmark of the window, under a virtual display: time from process start to
# the page's first answered command, and the PSS of the whole process tree a second
# later, the launcher beside a bare WebKitGTK window showing a static page, in
# interleaved rounds (bench_startup). A second build dir (an older commit's, built by
# scripts/bench-baseline.sh) adds its launcher as the side "baseline" of the same rounds.
# Usage: startup.sh <build dir> [runs] [baseline build dir]
set -euo pipefail
build="$1"
runs="${2:-7}"
baseline="${3:-}"

# -noreset: else the X server resets whenever a run's last window goes, and the next run's
# start waits for that reset (some 20 ms here), time that is neither program's own and
# that narrows the ratio.
if [ "${VEXA_BENCH_INNER:-}" != 1 ]; then
  export VEXA_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24 -noreset" bash "$0" "$@"
fi

# The real window has no network overrides: any request it makes goes to a closed
# local proxy port and fails at once, so the run never reaches the internet.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9
unset no_proxy NO_PROXY

args=(--reference "$build/bench/shell/bench_bare_webkit" --ours "$build/src/shell/vexalauncher" --runs "$runs")
if [ -n "$baseline" ]; then args+=(--side "baseline=$baseline/src/shell/vexalauncher"); fi
exec "$build/bench/shell/bench_startup" "${args[@]}"
