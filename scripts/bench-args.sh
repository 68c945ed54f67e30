# The arguments the one-command benchmark scripts share, read from "$@" of the script
# that sources this file: <build dir> [<baseline build dir>], and RUNS (default 7).
# Sets `build`, `runs` and `extra` (the options that bring the baseline in, or none).
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build dir> [<baseline build dir>]" >&2
  exit 2
fi
build="$(realpath "$1")"
runs="${RUNS:-7}"
extra=()
if [ $# -eq 2 ]; then extra=(--baseline "$(realpath "$2")"); fi
