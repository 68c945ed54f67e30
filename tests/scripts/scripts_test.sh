#!/usr/bin/env bash
# scripts/test.sh hands JOBS to ctest as well as to the build, and passes the caller's own
# ctest options on. The real script runs in a copy of the scripts folder whose set-up and
# build steps only record that they ran; ctest is a recorder on PATH.
# Usage: scripts_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/test.sh" "$work/tree/scripts/"
printf '#!/usr/bin/env bash\necho "$(basename "$0") JOBS=${JOBS:-}" >>"%s"\n' "$work/calls" \
  | tee "$work/tree/scripts/setup-deps.sh" >"$work/tree/scripts/build.sh"
printf '#!/usr/bin/env bash\necho "ctest $*" >>"%s"\n' "$work/calls" >"$work/bin/ctest"
chmod +x "$work/bin/ctest"

failed=0
check() {  # what the case is, the ctest line expected, the environment and arguments
  local what="$1" expected="$2"
  shift 2
  rm -f "$work/calls"
  env -u JOBS PATH="$work/bin:$PATH" VEXA_BUILD_DIR="$work/build" "$@"
  local got
  got="$(grep '^ctest ' "$work/calls")"
  if [ "$got" != "$expected" ]; then
    echo "FAIL $what: ctest was run as '$got', expected '$expected'" >&2
    failed=1
  else
    echo "ok   $what"
  fi
  if ! grep -q '^build.sh' "$work/calls"; then
    echo "FAIL $what: the build step did not run" >&2
    failed=1
  fi
}

test_sh="$work/tree/scripts/test.sh"
check "JOBS limits the tests" "ctest --test-dir $work/build --output-on-failure -j 2" \
  JOBS=2 bash "$test_sh"
check "without JOBS every core" "ctest --test-dir $work/build --output-on-failure -j $(nproc)" \
  bash "$test_sh"
check "the caller's options follow" "ctest --test-dir $work/build --output-on-failure -j 1 -R smoke -L unit" \
  JOBS=1 bash "$test_sh" -R smoke -L unit
exit "$failed"
