#!/usr/bin/env bash
# scripts/sanitize.sh judges a run by the sanitizers' report files as well as by ctest: a
# report from a process whose test still passed (a child whose exit status nobody reads)
# fails the run. The real script runs in a copy of the scripts folder whose set-up and
# build steps do nothing; cmake and ninja are no-ops on PATH, and ctest is a stand-in that
# writes a report where the sanitizer options send it, or fails, as each case asks.
# Usage: sanitize_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/sanitize.sh" "$source_dir/scripts/tsan-suppressions.txt" "$work/tree/scripts/"
printf '#!/usr/bin/env bash\n' | tee "$work/tree/scripts/setup-deps.sh" "$work/tree/scripts/build.sh" \
  "$work/bin/cmake" >"$work/bin/ninja"
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
# The test list (none), or a run: records what it was given, then reports or fails.
for a in "$@"; do [ "$a" = --show-only=json-v1 ] && { echo '{"tests": []}'; exit 0; }; done
options="$ASAN_OPTIONS"
[[ "$*" == *build-tsan* ]] && options="$TSAN_OPTIONS"
echo "scale=$VEXA_TEST_TIME_SCALE options=$options" >>"$STUB_CALLS"
if [ -n "${STUB_REPORT:-}" ]; then
  log_path="$(tr ':' '\n' <<<"$options" | sed -n 's/^log_path=//p' | tail -n 1)"
  echo "WARNING: ThreadSanitizer: data race" >"$log_path.test_child.4242"
fi
[ -z "${STUB_FAIL:-}" ]
STUB
chmod +x "$work/bin/"*

failed=0
check() {  # what the case is, the exit status expected (0 or non-zero), what the output must hold, the environment
  local what="$1" want="$2" needle="$3"
  shift 3
  rm -f "$work/calls"
  local status=0
  # Run from under the script itself, the sanitizers' options and the scale are inherited.
  env -u ASAN_OPTIONS -u UBSAN_OPTIONS -u TSAN_OPTIONS -u VEXA_TEST_TIME_SCALE -u JOBS \
    PATH="$work/bin:$PATH" STUB_CALLS="$work/calls" "$@" bash "$work/tree/scripts/sanitize.sh" thread \
    >"$work/out" 2>&1 || status=$?
  if { [ "$want" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$want" != 0 ] && [ "$status" -eq 0 ]; }; then
    echo "FAIL $what: exit status $status" >&2
    failed=1
  elif ! grep -qF -- "$needle" "$work/out"; then
    echo "FAIL $what: no '$needle' in the output:" >&2
    cat "$work/out" >&2
    failed=1
  else
    echo "ok   $what"
  fi
}

check "a clean run passes" 0 "0 sanitizer report file(s)"
check "a report fails the run though every test passed" 1 "WARNING: ThreadSanitizer: data race" STUB_REPORT=1
check "a failing test fails the run" 1 "failing tests under: thread" STUB_FAIL=1

# The run was given the suppressions and the stretched waits.
if ! grep -q "^scale=10 options=.*suppressions=$work/tree/scripts/tsan-suppressions.txt" "$work/calls"; then
  echo "FAIL the options: $(cat "$work/calls")" >&2
  failed=1
fi
exit "$failed"
