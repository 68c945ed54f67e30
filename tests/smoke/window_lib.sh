# Helpers of the tests of the real window, sourced by them: start vexalauncher with its
# development control on a pipe, wait for its lines, close its window. The caller sets
# "work" (a scratch folder) and "launcher"; "pid" names the running launcher.
pid=""

# A player who signed in before: offline, the session check keeps the account, so no
# login dialog covers the window at start.
write_signed_in_player() {  # data folder (the one XDG_DATA_HOME names)
  mkdir -p "$1/VexaLauncher"
  (umask 077 && cat >"$1/VexaLauncher/auth_sessions.json" <<'JSON'
{"accounts":[{"username":"Steve","uuid":"a1b2c3d4e5f60718293a4b5c6d7e8f90","accessToken":"smoke-access","clientToken":"smoke-client","siteUrl":"https://vexacraft.example","yggdrasilUrl":"https://vexacraft.example/api/yggdrasil","expired":false}],"activeUuid":"a1b2c3d4e5f60718293a4b5c6d7e8f90","maxAccounts":3}
JSON
  )
}

start() {  # data folder, further options of the launcher
  export XDG_DATA_HOME="$1"
  rm -f "$work/in" "$work/out" "$work/err"
  mkfifo "$work/in"
  "$launcher" --dev-control "${@:2}" <"$work/in" >"$work/out" 2>"$work/err" &
  pid=$!
  exec 3>"$work/in"  # keeps the launcher's input open until we close the window
}

wait_for() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  until grep -q "$1" "$work/out"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "$(basename "$0"): no '$1' from the launcher" >&2
      cat "$work/out" "$work/err" >&2
      return 1
    fi
    sleep 0.05
  done
}

close_window() {
  echo '{"cmd":"window_close"}' >&3
  local status=0
  wait "$pid" || status=$?
  pid=""
  exec 3>&-
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$0"): vexalauncher ended with exit code $status" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

# The real window has no network overrides: any request it makes goes to a closed
# local proxy port and fails at once, so the run never reaches the internet.
keep_off_the_network() {
  export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9
  unset no_proxy NO_PROXY
}

# The web view's helper processes outlive a closed launcher by a moment and may still
# write their last files into its data folder: the scratch folder is removed again until
# they are done (5 s at most).
remove_work() {
  local tries=0
  until rm -rf "$work" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -ge 50 ]; then
      rm -rf "$work"
      return
    fi
    sleep 0.1
  done
}

# A scratch folder, removed at the end with any launcher still running; whatever stops
# the run says where, and what the launcher printed on its error stream. A launcher that
# died must fail the run with a message, not kill it silently through a write into a
# pipe nobody reads.
prepare_run() {
  work="$(mktemp -d)"
  trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; remove_work' EXIT
  trap 'echo "$(basename "$0"): stopped at line $LINENO" >&2; [ -f "$work/err" ] && cat "$work/err" >&2' ERR
  trap '' PIPE
  keep_off_the_network
}
