#!/usr/bin/env bash
# Smoke test of the real window: starts vexalauncher in a virtual display with a fresh
# data folder, waits for its page, takes a screenshot and closes the window through the
# command window_close, which must end the process with exit code 0.
# Usage: smoke.sh <vexalauncher> <screenshot folder>
set -euo pipefail
launcher="$1"
shots="$2"

if [ "${VEXA_SMOKE_INNER:-}" != 1 ]; then
  export VEXA_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$shots"
shot="$shots/vexalauncher-smoke.png"
export XDG_DATA_HOME="$work/data"
# The real window has no network overrides: any request it makes goes to a closed
# local proxy port and fails at once, so the run never reaches the internet.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9
unset no_proxy NO_PROXY
mkfifo "$work/in"

"$launcher" --dev-control <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"  # keeps the launcher's input open until we close the window

wait_for() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  until grep -q "$1" "$work/out"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "smoke: no '$1' from the launcher" >&2
      cat "$work/out" "$work/err" >&2
      return 1
    fi
    sleep 0.1
  done
}

wait_for '^VEXA_SHELL page-loaded' 60
echo '{"cmd":"app_info"}' >&3
wait_for '^VEXA_REPLY ok {"ok":true,"value":{"version":"0.4.5"' 20
# The page paints a moment after it answers; on a busy machine that moment is long, so
# take screenshots until one shows the page (or give up after 30 seconds).
deadline=$((SECONDS + 30))
while :; do
  import -window root "$shot"
  colours="$(convert "$shot" -format %k info:)"
  [ "$colours" -ge 3 ] && break
  if [ $SECONDS -ge $deadline ]; then
    echo "smoke: the screenshot is blank ($colours colours)" >&2
    exit 1
  fi
  sleep 0.5
done

echo '{"cmd":"window_close"}' >&3
status=0
wait "$pid" || status=$?
exec 3>&-
if [ "$status" -ne 0 ]; then
  echo "smoke: vexalauncher ended with exit code $status" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "smoke: screenshot $shot"
