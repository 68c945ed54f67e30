#!/usr/bin/env bash
# Builds our side of the benchmarks from an older commit, so that one run of
# scripts/bench.sh measures before and after side by side: the commit's sources with
# this checkout's bench/ folder (the same measuring code), configured and built into a
# folder of their own. Only the benchmarks' own programs (the *_subject targets, the
# launcher among them, and the test host) are built there. Usage: bench-baseline.sh <commit> <build dir>
# then: scripts/bench.sh --baseline <build dir> [--runs N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: $0 <commit> <build dir>" >&2
  exit 2
fi
commit="$1"
out="$(realpath -m "$2")"
src="$out/source"
rm -rf "$src"
mkdir -p "$src"
git -C "$here" archive "$commit" | tar -x -C "$src"
rm -rf "$src/bench"
cp -r "$here/bench" "$src/bench"
# The launcher itself is a subject too (the window's start-up): its page is built with
# this checkout's npm packages, and its development switch needs the test host option.
if [ -d "$here/ui/node_modules" ]; then ln -sfn "$here/ui/node_modules" "$src/ui/node_modules"; fi
cmake -S "$src" -B "$out" -G Ninja -Wno-dev -DVEXA_TESTHOST=ON >/dev/null
mapfile -t targets < <(ninja -C "$out" -t targets all | sed -n 's|^\(bench/[^:]*_subject\): .*|\1|p')
if [ ${#targets[@]} -eq 0 ]; then
  echo "no benchmark subjects to build" >&2
  exit 1
fi
# The quick commands under hanging pings are measured on the test host, the same program
# on both sides.
targets+=(src/testhost/vexa-testhost)
cmake --build "$out" -j "${JOBS:-$(nproc)}" --target "${targets[@]##*/}"
echo "built ${targets[*]} of $commit in $out" >&2
