#!/usr/bin/env bash
# Start-up benchmark of the window: time from process start to the page's first
# answered command, and the memory (RSS and PSS, in MiB) of the program and its web
# processes once the page has rendered; the launcher next to a bare WebKitGTK window
# showing a static page. Usage: startup.sh <build dir> [runs]
set -euo pipefail
build="$1"
runs="${2:-5}"

if [ "${VEXA_BENCH_INNER:-}" != 1 ]; then
  export VEXA_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi

# The real window has no network overrides: any request it makes goes to a closed
# local proxy port and fails at once, so the run never reaches the internet.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9
unset no_proxy NO_PROXY

# RSS and PSS in KiB of a process and all its descendants.
tree_memory() {
  local pids="$1" all="" next
  while [ -n "$pids" ]; do
    all="$all $pids"
    next=""
    for p in $pids; do next="$next $(pgrep -P "$p" || true)"; done
    pids="$(echo $next)"
  done
  local rss=0 pss=0
  for p in $all; do
    if [ -r "/proc/$p/smaps_rollup" ]; then
      rss=$((rss + $(awk '/^Rss:/{print $2}' "/proc/$p/smaps_rollup")))
      pss=$((pss + $(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup")))
    fi
  done
  echo "$rss $pss"
}

measure() {  # name, command...
  local name="$1"; shift
  local total_ms=0 total_rss=0 total_pss=0 n=0
  for _ in $(seq "$runs"); do
    local work; work="$(mktemp -d)"
    mkfifo "$work/in"
    local t0; t0=$(date +%s%N)
    XDG_DATA_HOME="$work/data" "$@" <"$work/in" >"$work/out" 2>/dev/null &
    local pid=$!
    exec 3>"$work/in"
    local t1="" deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
      if grep -q '^VEXA_SHELL first-command' "$work/out"; then t1=$(date +%s%N); break; fi
      sleep 0.005
    done
    sleep 1  # let the page finish painting before memory is read
    read -r rss pss <<<"$(tree_memory "$pid")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exec 3>&-
    rm -rf "$work"
    if [ -z "$t1" ]; then echo "$name: no answered command within 60 s" >&2; return 1; fi
    total_ms=$((total_ms + (t1 - t0) / 1000000)); total_rss=$((total_rss + rss)); total_pss=$((total_pss + pss))
    n=$((n + 1))
  done
  echo "$name $((total_ms / n)) $((total_rss / n / 1024)) $((total_pss / n / 1024))"
}

launcher=$(measure launcher "$build/src/shell/vexalauncher" --dev-control)
bare=$(measure bare "$build/bench/shell/bench_bare_webkit")
read -r _ l_ms l_rss l_pss <<<"$launcher"
read -r _ b_ms b_rss b_pss <<<"$bare"
echo "shell_startup_first_command $l_ms ms"
echo "shell_startup_first_command_bare $b_ms ms"
echo "shell_startup_rss $l_rss MiB"
echo "shell_startup_rss_bare $b_rss MiB"
echo "shell_startup_pss $l_pss MiB"
echo "shell_startup_pss_bare $b_pss MiB"
# Ratios as the launcher's figure over the bare window's (goal: at most 1.15).
awk -v lm="$l_ms" -v bm="$b_ms" -v lp="$l_pss" -v bp="$b_pss" \
  'BEGIN { printf "shell_startup_time_ratio %.2f x\nshell_startup_pss_ratio %.2f x\n", lm / bm, lp / bp }'
