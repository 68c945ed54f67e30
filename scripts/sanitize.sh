#!/usr/bin/env bash
# Builds the project under the sanitizers and runs its unit tests through ctest: once with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), once with ThreadSanitizer
# (build-tsan/). Far slower than the plain run, so CI leaves it out.
#   scripts/sanitize.sh [address|thread|all] [ctest arguments...]
# Without ctest arguments the tests labelled "unit" run; pass e.g. `-L integration`,
# `-L browser` (the page against the instrumented test host) or `-R pack_updater` to choose
# others. JOBS limits the parallel build jobs and the tests run at once (default: all cores).
# Both kinds run even when the first fails; the exit status is non-zero when either had a
# failing test or any sanitizer report.
# Reports are written to files (build-*/sanitizer-reports/, one per process, named after the
# program) rather than into the tests' output: a report from a child process whose exit
# status no test looks at, or one that did not fail its test, still counts. The script
# prints each at the end.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
which=all
case "${1:-}" in
  address | thread | all) which="$1"; shift ;;
  -* | "") ;;
  *) echo "usage: $0 [address|thread|all] [ctest arguments...]" >&2; exit 2 ;;
esac
ctest_args=("$@")
[ ${#ctest_args[@]} -gt 0 ] || ctest_args=(-L unit)

# Undefined behaviour stops the test (UBSan alone would only print); ThreadSanitizer
# reports every race and fails the test at its end; both stacks of a race are printed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The suppressions name frames in libraries built without ThreadSanitizer; see the file.
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:suppressions=$here/scripts/tsan-suppressions.txt}"

bash "$here/scripts/setup-deps.sh"

status=0
failed_kinds=()
run() {
  local kind="$1" build="$here/build-asan"
  [ "$kind" = thread ] && build="$here/build-tsan"
  echo "== $kind: building into $build"
  # The cached choices outlive this call, so build.sh's own configure step keeps them.
  # -O1 and line tables: readable stacks at a fraction of -O2's build time.
  cmake -S "$here" -B "$build" -G Ninja -Wno-dev -DVEXA_SANITIZE="$kind" \
    -DCMAKE_CXX_FLAGS_RELWITHASSERTS="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHASSERTS="-O1 -g1" >/dev/null
  # Only the chosen tests' programs and what they depend on, not the launcher's window or
  # the benchmarks. A test's program is test_<name>, as tests/*/CMakeLists.txt make them, or
  # the target named like the test itself (pack_commit_crash); ctest names no command for a
  # program not built yet. The page's tests find the test host and the fakes through
  # VEXA_*_BIN in their environment.
  local targets
  mapfile -t targets < <(
    ctest --test-dir "$build" --show-only=json-v1 "${ctest_args[@]}" |
      python3 -c 'import json, os, sys
for t in json.load(sys.stdin)["tests"]:
    print("test_" + t["name"])
    print(t["name"])
    for p in t.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            for v in p["value"]:
                if v.startswith("VEXA_") and "_BIN=" in v: print(os.path.basename(v.split("=", 1)[1]))' |
      sort -u | comm -12 - <(ninja -C "$build" -t targets all | sed -n 's/^\([^/:]*\): .*/\1/p' | sort -u))
  if ((${#targets[@]})); then
    VEXA_BUILD_DIR="$build" JOBS="$jobs" bash "$here/scripts/build.sh" "${targets[@]}"
  fi
  local reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local log="log_path=$reports/report:log_exe_name=1"
  # The tests' own waits (not the product's limits) stretch by this factor: instrumented code
  # runs several times slower, ThreadSanitizer's most (tests/support/time_scale.h).
  local scale=3
  [ "$kind" = thread ] && scale=10
  echo "== $kind: ctest ${ctest_args[*]}"
  local failed=0
  ASAN_OPTIONS="$ASAN_OPTIONS:$log" UBSAN_OPTIONS="$UBSAN_OPTIONS:$log" TSAN_OPTIONS="$TSAN_OPTIONS:$log" \
    VEXA_TEST_TIME_SCALE="${VEXA_TEST_TIME_SCALE:-$scale}" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_args[@]}" || failed=1
  local found
  mapfile -t found < <(find "$reports" -type f -size +0 | sort)
  if ((${#found[@]})); then
    failed=1
    for f in "${found[@]}"; do
      echo "== $kind: report $(basename "$f")"
      cat "$f"
    done
  fi
  echo "== $kind: ${#found[@]} sanitizer report file(s) in $reports"
  if ((failed)); then
    status=1
    failed_kinds+=("$kind")
  fi
}
[ "$which" = thread ] || run address
[ "$which" = address ] || run thread
if [ "$status" -ne 0 ]; then
  echo "== failing tests under: ${failed_kinds[*]}" >&2
fi
exit "$status"
